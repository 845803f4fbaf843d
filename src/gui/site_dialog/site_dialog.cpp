#include "site_dialog/site_dialog.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "common/radio_group.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_checks.h"
#include "settings/site_form_rules.h"
#include "site_dialog/colour_button.h"
#include "site_dialog/site_dialog_owner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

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

QStringList Items(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

} // namespace

TSiteDialog::TSiteDialog(TSiteDialogOwner *owner, QWidget *parent)
    : QDialog(parent)
    , m_owner(owner)
    , m_oldName(Str(STR_NEWSITE))
{
    setObjectName(QStringLiteral("Tsiteman"));
    setWindowTitle(QString::fromUtf8(u8"站点管理"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    // Every page tab in view: the dialog grows to fit them.
    pages->tabBar()->setUsesScrollButtons(false);
    pages->tabBar()->setElideMode(Qt::ElideNone);
    // Pages by their design names; TabSheet4 comes third.
    const std::pair<const char *, const char8_t *> sheets[] = {
        {"TabSheet1", u8"站点参数"},   {"TabSheet2", u8"过滤与后缀设置"}, {"TabSheet4", u8"比较设置"},
        {"TabSheet3", u8"传输设置"},   {"TabSheet5", u8"代理主机设置"},   {"TabSheet6", u8"上传命令列表设置"},
    };
    for (const auto &[name, caption] : sheets) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(name));
        pages->addTab(page, QString::fromUtf8(caption));
    }
    auto page = [this](const char *name) { return pages->findChild<QWidget *>(QLatin1String(name)); };
    BuildSitePage(page("TabSheet1"));
    BuildFilterPage(page("TabSheet2"));
    BuildComparePage(page("TabSheet4"));
    BuildTransferPage(page("TabSheet3"));
    BuildProxyPage(page("TabSheet5"));
    BuildCommandPage(page("TabSheet6"));

    pmmirrorsite = new QMenu(this);
    pmmirrorsite->setObjectName(QStringLiteral("pmmirrorsite"));

    btnok = new QPushButton(Str(STR_OK), this);
    btnok->setObjectName(QStringLiteral("btnok"));
    btnok->setDefault(true);
    btncancel = new QPushButton(Str(STR_CANCEL), this);
    btncancel->setObjectName(QStringLiteral("btncancel"));
    btncancel->setAutoDefault(false);
    btnapply = new QPushButton(Str(STR_APPLY), this);
    btnapply->setObjectName(QStringLiteral("btnapply"));
    btnapply->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnok);
    buttons->addWidget(btncancel);
    buttons->addWidget(btnapply);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(buttons);
    resize(439, 397);

    NameUnlabelledControls();
    Connect();
}

TSiteDialog::~TSiteDialog() = default;

void TSiteDialog::Connect()
{
    for (QLineEdit *e : {ename, ehost, euser, epasswd, elocaldir})
        connect(e, &QLineEdit::textChanged, this, &TSiteDialog::FieldChanged);
    connect(combproxytype, &QComboBox::currentIndexChanged, this, &TSiteDialog::ProxyTypeChanged);
    connect(btnok, &QPushButton::clicked, this, &TSiteDialog::btnokClick);
    connect(btnapply, &QPushButton::clicked, this, &TSiteDialog::btnapplyClick);
    connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, &TSiteDialog::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TSiteDialog::Button6Click);
    connect(emirrorsite, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) {
                RebuildMirrorMenu();
                pmmirrorsite->popup(emirrorsite->mapToGlobal(at));
            });
    for (QPushButton *b : {btnaddskip, Button9})
        connect(b, &QPushButton::clicked, this, &TSiteDialog::SkipAddClick);
    for (QPushButton *b : {btndelskip, Button10})
        connect(b, &QPushButton::clicked, this, &TSiteDialog::SkipDeleteClick);
    for (QPushButton *b : {btnbrowse, Button11})
        connect(b, &QPushButton::clicked, this, &TSiteDialog::SkipBrowseClick);
    connect(Button12, &QPushButton::clicked, this, &TSiteDialog::Button12Click);
    connect(Button13, &QPushButton::clicked, this, &TSiteDialog::Button13Click);
    connect(Button7, &QPushButton::clicked, this, &TSiteDialog::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TSiteDialog::Button8Click);
    const std::tuple<QListWidget *, QPushButton *, QPushButton *, QPushButton *> extensionLists[] = {
        {ascfiles, Button1, Button2, btnimport1},
        {skipfiles, Button3, Button4, btnimport2},
    };
    for (const auto &[list, add, del, import] : extensionLists) {
        connect(add, &QPushButton::clicked, this, [this, list = list] { AddExtensionClick(list); });
        connect(del, &QPushButton::clicked, this, [this, list = list] { DeleteExtensionClick(list); });
        connect(import, &QPushButton::clicked, this, [this, list = list] { ImportExtensionsClick(list); });
    }
    // Local skip entries are paths below the local root, with "/".
    connect(lfiles, &QListWidget::itemChanged, this, [](QListWidgetItem *item) {
        const QString fixed = LocalSkipEntryText(item->text());
        if (fixed != item->text())
            item->setText(fixed);
    });
}

void TSiteDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        ApplyFormTexts(this, QStringLiteral("site_form"));
        NameUnlabelledControls();
        ShowSite();
        pages->setCurrentIndex(0);
        pcskip->setCurrentIndex(0);
    }
    QDialog::showEvent(event);
}

void TSiteDialog::NameUnlabelledControls()
{
    // Controls without a label of their own are named by the page, group
    // or check box they belong to, in the language shown.
    auto plain = [](QString text) { return text.remove(QLatin1Char('&')).trimmed(); };
    lfiles->setAccessibleName(plain(pcskip->tabText(0)));
    rfiles->setAccessibleName(plain(pcskip->tabText(1)));
    for (QListWidget *list : {ascfiles, skipfiles, commands})
        list->setAccessibleName(plain(qobject_cast<QGroupBox *>(list->parentWidget())->title()));
    edate->setAccessibleName(plain(chkgtdate->text()));
}

void TSiteDialog::ShowSite()
{
    m_site.Load(m_oldName);
    const TSiteInfo &s = m_site;
    ename->setText(s.name);
    ehost->setText(s.host);
    eport->setText(QString::number(s.port));
    euser->setText(s.user);
    epasswd->setText(s.passwd);
    chksavepasswd->setChecked(s.savepasswd);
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

    ProxyTypeChanged();
    FieldChanged();
}

void TSiteDialog::FieldChanged()
{
    const bool complete = SiteFormComplete(ename->text(), ehost->text(), elocaldir->text());
    btnok->setEnabled(complete);
    btnapply->setEnabled(complete);
    elog->setText(SiteLogFileText(ename->text()));
    ereport->setText(SiteReportFileText(ename->text()));
}

void TSiteDialog::ProxyTypeChanged()
{
    const bool enabled = ProxyFieldsEnabled(combproxytype->currentIndex());
    gbproxy->setEnabled(enabled);
    chksaveproxy->setEnabled(enabled);
}

QLineEdit *TSiteDialog::FirstEmptyRequired() const
{
    const auto field = ::FirstEmptyRequired(ename->text(), ehost->text(), elocaldir->text());
    if (!field)
        return nullptr;
    switch (*field) {
    case SiteFormField::Host:
        return ehost;
    case SiteFormField::LocalDir:
        return elocaldir;
    default:
        return ename;
    }
}

void TSiteDialog::ShowPageOf(QWidget *field)
{
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->isAncestorOf(field))
            pages->setCurrentIndex(i);
    }
    field->setFocus();
}

bool TSiteDialog::ValidateAndApply()
{
    TSiteFormInput input;
    input.oldName = m_oldName;
    input.name = ename->text();
    input.host = ehost->text();
    input.port = eport->text();
    input.localdir = elocaldir->text();
    input.proxy = eproxy->text();
    input.proxyPort = eproxyport->text();
    input.proxyType = combproxytype->currentIndex();
    input.checkDate = chkgtdate->isChecked();
    input.date = edate->text();
    if (const auto failure = CheckSiteForm(input)) {
        QWidget *field = ename;
        switch (failure->field) {
        case SiteFormField::Name:
            field = ename;
            break;
        case SiteFormField::Host:
            field = ehost;
            break;
        case SiteFormField::LocalDir:
            field = elocaldir;
            break;
        case SiteFormField::Date:
            field = edate;
            break;
        case SiteFormField::Proxy:
            field = eproxy;
            break;
        case SiteFormField::Port:
            field = eport;
            break;
        case SiteFormField::ProxyPort:
            field = eproxyport;
            break;
        }
        ShowPageOf(field);
        ErrorBox(this, failure->message);
        return false;
    }
    return ApplyToSite();
}

bool TSiteDialog::EnsureSiteDir()
{
    const QString dir = SiteDir();
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    return QDir(dir).exists();
}

bool TSiteDialog::ApplyToSite()
{
    if (!EnsureSiteDir()) {
        ErrorBox(this, Str(STR_MAKEDIRERR));
        return false;
    }
    const QString name = ename->text();
    if (name != m_oldName) {
        QString error;
        if (!m_site.Rename(name, &error)) {
            ShowPageOf(ename);
            ErrorBox(this, error);
            return false;
        }
    }
    TSiteInfo &s = m_site;
    s.name = name;
    s.host = ehost->text();
    s.port = ParsePortText(eport->text()).value_or(21);
    s.user = euser->text();
    s.passwd = epasswd->text();
    s.savepasswd = chksavepasswd->isChecked();
    s.localdir = elocaldir->text();
    s.remotedir = ReplaceChar(eremotedir->text(), QLatin1Char('\\'), QLatin1Char('/'));
    s.mirrorsite = emirrorsite->text();
    s.uselog = chkuselog->isChecked();

    s.skiplocalfiles = Items(lfiles);
    s.skipremotefiles = Items(rfiles);
    s.skipheaddir = Items(lvskip);
    s.skiphead = chkheaddir->isChecked();
    s.ascfileext = Items(ascfiles);
    s.filterext = Items(skipfiles);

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
    s.filechange = qMax(0, chgfilename->ItemIndex());
    s.fullspeed = scbspeed->value();
    s.backcolor = plback->Colour();
    s.frontcolor = plfront->Colour();
    s.errortimes = eerrortimes->value();

    s.proxytype = qMax(0, combproxytype->currentIndex());
    s.proxy = eproxy->text();
    // An unused proxy's port is not checked: it keeps its value unless valid.
    s.proxyport = ParsePortText(eproxyport->text()).value_or(s.proxyport);
    s.proxyuser = eproxyuser->text();
    s.proxypasswd = eproxypasswd->text();
    s.saveproxy = chksaveproxy->isChecked();

    s.commandlist = Items(commands);
    s.disablecommand = chkdiscommand->isChecked();

    // The record has the new name once Rename moved the files.
    m_oldName = s.name;
    return s.Save();
}

void TSiteDialog::btnokClick()
{
    if (ValidateAndApply())
        accept();
}

void TSiteDialog::btnapplyClick()
{
    if (ValidateAndApply() && m_owner)
        m_owner->ReloadSiteList();
}
