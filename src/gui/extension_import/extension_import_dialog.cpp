/*
 * Lets the user pick a folder, lists the filename extensions ScanExtensions finds there in the
 * found list, and moves selected ones into the chosen list without repeats; ChosenExtensions gives
 * the result. Each scan only appends entries beyond those already listed, so browsing several
 * folders adds up. Whenever the program shows the dialog, as opposed to the window system
 * re-showing it, the path is reset to InitialDir and scanned. Language texts are applied on every
 * show.
 */
#include "extension_import/extension_import_dialog.h"

#include "common/folder_browser.h"
#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "lang/string_table.h"
#include "settings/extension_lists.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Keeps the list's order; with selectedOnly false it returns every entry.
QStringList Texts(const QListWidget *list, bool selectedOnly)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        if (!selectedOnly || list->item(i)->isSelected())
            texts << list->item(i)->text();
    }
    return texts;
}

// A list that lays its short entries out in columns, top to bottom.
QListWidget *ColumnList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Top-to-bottom flow with wrapping fills one column and then starts the next, and Adjust lays
    // the columns out again on resize; uniform item sizes spare measuring each entry.
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    return list;
}

} // namespace

TExtensionImportDialog::TExtensionImportDialog(QWidget *parent)
    : QDialog(parent)
    , m_path(new QLineEdit(this))
    , m_found(ColumnList(this, "list1"))
    , m_chosen(ColumnList(this, "list2"))
{
    setObjectName(QStringLiteral("Tfilterform"));
    setWindowTitle(QString::fromUtf8(u8"文件名后缀导入"));
    // Removes the title-bar help button that some platforms add to dialogs.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_path->setObjectName(QStringLiteral("epath"));
    // Read-only: the path changes only through the browse button, which also starts a scan.
    m_path->setReadOnly(true);

    auto label = [this](const char *name, const char8_t *text, QWidget *buddy) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, Enter does not press the list or browse buttons; OK alone is the
        // default.
        b->setAutoDefault(false);
        return b;
    };
    QLabel *dirLabel = label("Label1", u8"导入目录:", m_path);
    QPushButton *browse = button("btnbrowse", QStringLiteral("..."));
    // The width of the three dots plus 20 pixels of padding keeps the browse button narrow.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    QLabel *foundLabel = label("Label2", u8"待选文件名后缀", m_found);
    QPushButton *move = button("Button1", QString::fromUtf8(u8"输出"));
    QPushButton *del = button("Button2", QString::fromUtf8(u8"删除"));
    QLabel *chosenLabel = label("Label3", u8"选中文件名后缀", m_chosen);
    QPushButton *ok = button("Button3", Str(STR_OK));
    QPushButton *cancel = button("Button4", Str(STR_CANCEL));
    ok->setDefault(true);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(dirLabel);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);

    auto *listButtons = new QHBoxLayout;
    listButtons->addStretch();
    listButtons->addWidget(move);
    listButtons->addWidget(del);
    listButtons->addStretch();

    auto *dialogButtons = new QHBoxLayout;
    dialogButtons->addStretch();
    dialogButtons->addWidget(ok);
    dialogButtons->addWidget(cancel);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(pathRow);
    outer->addWidget(foundLabel);
    outer->addWidget(m_found, 1);
    outer->addLayout(listButtons);
    outer->addWidget(chosenLabel);
    outer->addWidget(m_chosen, 1);
    outer->addLayout(dialogButtons);
    resize(266, 330);

    setTabOrder(m_path, browse);
    setTabOrder(browse, m_found);
    setTabOrder(m_found, move);
    setTabOrder(move, del);
    setTabOrder(del, m_chosen);
    setTabOrder(m_chosen, ok);
    setTabOrder(ok, cancel);

    connect(browse, &QPushButton::clicked, this, &TExtensionImportDialog::BrowseFolder);
    connect(move, &QPushButton::clicked, this, &TExtensionImportDialog::MoveSelected);
    connect(del, &QPushButton::clicked, this, &TExtensionImportDialog::DeleteSelected);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList TExtensionImportDialog::ChosenExtensions() const
{
    return Texts(m_chosen, false);
}

QStringList TExtensionImportDialog::FoundExtensions() const
{
    return Texts(m_found, false);
}

void TExtensionImportDialog::Scan(const QString &directory)
{
    // ScanExtensions gets the current entries, and only what ends up past their old count is
    // added. Example: 3 entries listed and 2 appended gives 5, and mid(3) adds those 2.
    QStringList found = FoundExtensions();
    const qsizetype before = found.size();
    ScanExtensions(directory, found);
    m_found->addItems(found.mid(before));
}

void TExtensionImportDialog::BrowseFolder()
{
    const QString folder = BrowseForFolder(this, m_path->text());
    // An empty result means the picker was cancelled, so the path and the lists stay as they were.
    if (folder.isEmpty())
        return;
    m_path->setText(folder);
    Scan(folder);
}

void TExtensionImportDialog::MoveSelected()
{
    const QStringList selected = Texts(m_found, true);
    if (selected.isEmpty()) {
        ErrorBox(this, Str(STR_OUTPUTSELECTFIRST));
        return;
    }
    // The selection is filtered through MissingEntries against the current chosen list before
    // being appended; the found list keeps its entries.
    m_chosen->addItems(MissingEntries(ChosenExtensions(), selected));
}

void TExtensionImportDialog::DeleteSelected()
{
    if (m_chosen->selectedItems().isEmpty()) {
        PlainMessage(this, Str(STR_DELETESELECTFIRST));
        return;
    }
    // Walks backwards so that takeItem does not shift the rows still to visit; takeItem hands the
    // item back to the caller, hence the delete.
    for (int i = m_chosen->count() - 1; i >= 0; --i) {
        if (m_chosen->item(i)->isSelected())
            delete m_chosen->takeItem(i);
    }
}

void TExtensionImportDialog::showEvent(QShowEvent *event)
{
    ApplyFormTexts(this, QStringLiteral("filter_form"));
    // Spontaneous shows come from the window system, such as restoring a minimized window;
    // skipping them keeps the path and the lists as they are.
    if (!event->spontaneous()) {
        m_path->setText(InitialDir);
        Scan(InitialDir);
    }
    QDialog::showEvent(event);
}
