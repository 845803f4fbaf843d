// The field mapping of the site dialog: which control shows which field
// of the site record, both ways.

#include "site_dialog/site_dialog.h"

#include "common/radio_group.h"
#include "settings/site_checks.h"
#include "site_dialog/colour_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

namespace {

// Refills the list from entries. Each new item gets the editable flag only when the list still has
// edit triggers, so a list whose triggers are off keeps read-only items.
void SetItems(QListWidget *list, const QStringList &entries)
{
    list->clear();
    const bool editable = list->editTriggers() != QAbstractItemView::NoEditTriggers;
    for (const QString &entry : entries) {
        auto *item = new QListWidgetItem(entry, list);
        if (editable)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

// Collects every item's text in row order, the reverse of SetItems.
QStringList Items(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

} // namespace

void TSiteDialog::ShowSite()
{
    // The record of m_oldName is loaded before any control is touched, so each control below shows
    // that site's value rather than what the previous site left there.
    m_site.Load(m_oldName);
    const TSiteInfo &s = m_site;
    ename->setText(s.name);
    ehost->setText(s.host);
    eport->setText(QString::number(s.port));
    // The stored tls value is clamped to the combo's three entries. For example, 5 shows as index
    // 2 and -1 as index 0.
    combtls->setCurrentIndex(qBound(0, s.tls, 2));
    euser->setText(s.user);
    epasswd->setText(s.passwd);
    chksavepasswd->setChecked(s.savepasswd);
    // The directory fields show LocalPath() and RemotePath(), not the raw fields.
    // CopyControlsToRecord writes the edited text back into localdir and remotedir.
    elocaldir->setText(s.LocalPath());
    eremotedir->setText(s.RemotePath());
    emirrorsite->setText(s.mirrorsite);
    chkuselog->setChecked(s.uselog);

    SetItems(lfiles, s.skiplocalfiles);
    SetItems(rfiles, s.skipremotefiles);
    SetItems(lvskip, s.skipheaddir);
    chkheaddir->setChecked(s.skiphead);
    SetItems(ascfiles, s.ascfileext);
    SetItems(skipfiles, s.filterext);

    rgcompare->SetItemIndex(s.comparetype);
    chklen->setChecked(s.judgelen);
    chkarchive->setChecked(s.onlyarchive);
    chkdate->setChecked(s.judgedate);
    chkgtdate->setChecked(s.judgespecialdate);
    edate->setText(s.specialdate);
    chkneverdel->setChecked(s.neverdel);
    chksaveserverdir->setChecked(s.saveserverdir);

    chkautoclose->setChecked(s.autoclose);
    chknotdel->setChecked(s.notdelexe);
    chksuccessjob->setChecked(s.successjob);
    chkautohangup->setChecked(s.autohangup);
    chkautoshutdown->setChecked(s.autoshutdown);
    chkpassive->setChecked(s.passive);
    chgfilename->SetItemIndex(s.filechange);
    scbspeed->setValue(s.fullspeed);
    plback->SetColour(s.backcolor);
    plfront->SetColour(s.frontcolor);
    eerrortimes->setValue(s.errortimes);

    combproxytype->setCurrentIndex(s.proxytype);
    eproxy->setText(s.proxy);
    eproxyport->setText(QString::number(s.proxyport));
    eproxyuser->setText(s.proxyuser);
    eproxypasswd->setText(s.proxypasswd);
    chksaveproxy->setChecked(s.saveproxy);

    SetItems(commands, s.commandlist);
    chkdiscommand->setChecked(s.disablecommand);

    // These run last so they see the loaded values rather than those of the site shown before.
    ProxyTypeChanged();
    FieldChanged();
}

void TSiteDialog::CopyControlsToRecord()
{
    TSiteInfo &s = m_site;
    s.name = ename->text();
    s.host = ehost->text();
    // When ParsePortText yields no value, for example for text it rejects, the port is stored as
    // 21.
    s.port = ParsePortText(eport->text()).value_or(21);
    s.tls = combtls->currentIndex();
    s.user = euser->text();
    s.passwd = epasswd->text();
    s.savepasswd = chksavepasswd->isChecked();
    s.localdir = elocaldir->text();
    // Backslashes become slashes, so "pub\www" is stored as "pub/www".
    s.remotedir = ReplaceChar(eremotedir->text(), QLatin1Char('\\'), QLatin1Char('/'));
    s.mirrorsite = emirrorsite->text();
    s.uselog = chkuselog->isChecked();

    s.skiplocalfiles = Items(lfiles);
    s.skipremotefiles = Items(rfiles);
    s.skipheaddir = Items(lvskip);
    s.skiphead = chkheaddir->isChecked();
    s.ascfileext = Items(ascfiles);
    s.filterext = Items(skipfiles);

    // Any negative index from the radio group is stored as 0, the first choice.
    s.comparetype = qMax(0, rgcompare->ItemIndex());
    s.judgelen = chklen->isChecked();
    s.onlyarchive = chkarchive->isChecked();
    s.judgedate = chkdate->isChecked();
    s.judgespecialdate = chkgtdate->isChecked();
    s.specialdate = edate->text();
    s.neverdel = chkneverdel->isChecked();
    s.saveserverdir = chksaveserverdir->isChecked();

    s.autoclose = chkautoclose->isChecked();
    s.notdelexe = chknotdel->isChecked();
    s.successjob = chksuccessjob->isChecked();
    s.autohangup = chkautohangup->isChecked();
    s.autoshutdown = chkautoshutdown->isChecked();
    s.passive = chkpassive->isChecked();
    // As with comparetype, a negative index is stored as 0.
    s.filechange = qMax(0, chgfilename->ItemIndex());
    s.fullspeed = scbspeed->value();
    s.backcolor = plback->Colour();
    s.frontcolor = plfront->Colour();
    s.errortimes = eerrortimes->value();

    // An empty combo selection (-1) is stored as 0.
    s.proxytype = qMax(0, combproxytype->currentIndex());
    s.proxy = eproxy->text();
    // An unused proxy's port is not checked: it keeps its value unless valid.
    s.proxyport = ParsePortText(eproxyport->text()).value_or(s.proxyport);
    s.proxyuser = eproxyuser->text();
    s.proxypasswd = eproxypasswd->text();
    s.saveproxy = chksaveproxy->isChecked();

    // The commands keep their row order, which is the order in the record.
    s.commandlist = Items(commands);
    s.disablecommand = chkdiscommand->isChecked();
}
