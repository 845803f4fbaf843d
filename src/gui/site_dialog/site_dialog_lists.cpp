// The site dialog's lists, the mirror-site menu and the browse buttons.

#include "site_dialog/site_dialog.h"

#include "common/folder_browser.h"
#include "common/message_boxes.h"
#include "extension_import/extension_import_dialog.h"
#include "lang/string_table.h"
#include "settings/extension_lists.h"
#include "settings/site_form_rules.h"
#include "site_dialog/site_dialog_owner.h"
#include "skip_select/skip_select_dialog.h"

#include <QActionGroup>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Every item's text in row order, the input the engine helpers compare against.
QStringList Entries(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

// Adds the entries at the end with no duplicate check; the callers filter them first. When
// editable is true, the new items can be edited in place.
void Append(QListWidget *list, const QStringList &entries, bool editable)
{
    for (const QString &entry : entries) {
        auto *item = new QListWidgetItem(entry, list);
        if (editable)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

} // namespace

// The engine decides which of the typed extensions are added, given the current entries. Only its
// result is appended, as non-editable items.
void TSiteDialog::AddExtensions(QListWidget *list, const QString &answer)
{
    Append(list, ExtensionsToAdd(Entries(list), answer), false);
}

void TSiteDialog::AddExtensionClick(QListWidget *list)
{
    QString answer;
    // A cancelled input box adds nothing.
    if (InputBox(this, Str(STR_INPUTTITLE), Str(STR_INPUTPROMPT), &answer))
        AddExtensions(list, answer);
}

void TSiteDialog::DeleteExtensionClick(QListWidget *list)
{
    // Only the current item goes, and only if it is also selected. With several selected, the
    // others stay. With no current item, nothing happens and no message is shown.
    if (QListWidgetItem *item = list->currentItem(); item && item->isSelected())
        delete item;
}

void TSiteDialog::ImportExtensionsClick(QListWidget *list)
{
    TExtensionImportDialog import(this);
    // The directory as last loaded or saved, not the text being edited.
    import.InitialDir = m_site.LocalPath();
    // Chosen extensions already in the list are dropped by MissingEntries before appending.
    if (import.exec() == QDialog::Accepted)
        Append(list, MissingEntries(Entries(list), import.ChosenExtensions()), false);
}

// Every tab other than tsl maps to rfiles, including the extension page.
QListWidget *TSiteDialog::CurrentSkipList() const
{
    return pcskip->currentWidget() == tsl ? lfiles : rfiles;
}

// The new item is made current and opened for editing at once, so the user types over the
// placeholder text.
void TSiteDialog::AddEditableItem(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list->setCurrentItem(item);
    list->setFocus();
    list->editItem(item);
}

// Deletes every selected item. The result tells the caller whether anything was selected.
bool TSiteDialog::DeleteSelectedItems(QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    qDeleteAll(selected);
    return !selected.isEmpty();
}

void TSiteDialog::SkipAddClick()
{
    AddEditableItem(CurrentSkipList(), Str(STR_NEWSKIPDIR));
}

void TSiteDialog::SkipDeleteClick()
{
    if (!DeleteSelectedItems(CurrentSkipList()))
        ErrorBox(this, Str(STR_MUSTSELECTED));
}

void TSiteDialog::Button12Click()
{
    AddEditableItem(lvskip, Str(STR_NEWSKIPDIR));
}

void TSiteDialog::Button13Click()
{
    if (!DeleteSelectedItems(lvskip))
        ErrorBox(this, Str(STR_MUSTSELECTED));
}

void TSiteDialog::Button7Click()
{
    AddEditableItem(commands, Str(STR_NEWCOMMAND));
}

void TSiteDialog::Button8Click()
{
    // Unlike the skip lists, deleting commands with nothing selected shows no message.
    DeleteSelectedItems(commands);
}

void TSiteDialog::SkipBrowseClick()
{
    // Only a transfer window has the trees to choose from.
    if (!m_owner || !m_owner->IsTransferWindow()) {
        InfoBox(this, Str(STR_CANTUSE));
        return;
    }
    QListWidget *list = CurrentSkipList();
    // The list decides the side: rfiles browses the remote tree, lfiles the local one.
    const bool remote = list == rfiles;
    TSkipSelectDialog select(this);
    // The start path comes from the record as last loaded or saved, not from the directory fields
    // being edited.
    select.Fill(m_owner->SelectTreeSource(), remote, remote ? m_site.RemotePath() : m_site.LocalPath(),
                m_site.RdrFileName());
    if (select.exec() == QDialog::Accepted)
        Append(list, MissingEntries(Entries(list), select.Chosen(), Qt::CaseInsensitive), true);
}

void TSiteDialog::Button5Click()
{
    // The folder as chosen: the file system tells cases apart.
    const QString folder = BrowseForFolder(this, elocaldir->text());
    // An empty result means the browse was cancelled, and the field keeps its text.
    if (!folder.isEmpty())
        elocaldir->setText(folder);
}

QMenu *TSiteDialog::RebuildMirrorMenu()
{
    // clear() removes the actions but not the action groups, which are children of the menu.
    // Without this line, every rebuild would leave one more group behind.
    qDeleteAll(pmmirrorsite->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
    pmmirrorsite->clear();
    // Without an owner the engine gets an empty site list.
    const QStringList sites = m_owner ? m_owner->SiteNamesInListOrder() : QStringList();
    // The menu is built from the name and mirror text as currently edited, not from the record.
    const TMirrorMenu menu = MirrorMenu(sites, ename->text(), emirrorsite->text());
    auto *group = new QActionGroup(pmmirrorsite);
    for (int i = 0; i < menu.captions.size(); ++i) {
        QAction *action = pmmirrorsite->addAction(menu.captions[i]);
        action->setCheckable(true);
        action->setChecked(i == menu.checked);
        group->addAction(action);
        // The menu is captured by value, so each action resolves its choice from the build it
        // belongs to, even after later rebuilds.
        connect(action, &QAction::triggered, this, [this, menu, i] {
            emirrorsite->setText(MirrorChoice(menu, i));
        });
    }
    return pmmirrorsite;
}

void TSiteDialog::Button6Click()
{
    // The menu opens just below the button's bottom-left corner.
    RebuildMirrorMenu()->popup(Button6->mapToGlobal(QPoint(0, Button6->height())));
}
