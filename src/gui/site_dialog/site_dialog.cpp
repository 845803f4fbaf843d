/*
 * Builds the site manager dialog with six tab pages and OK, Cancel and Apply buttons. Connect()
 * wires the signals, and each non-spontaneous show applies the form texts, shows the site and
 * returns to the first tab. OK and Apply both run ValidateAndApply: CheckSiteForm checks the field
 * texts, and on a failure the failing field's page is shown and the field focused. Otherwise
 * ApplyToSite makes sure the site directory exists, renames the site if its name changed, copies
 * the controls into m_site and saves it. Apply also asks the owner to reload the site list.
 */
#include "site_dialog/site_dialog.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_form_rules.h"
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
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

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
    // Pages are found by object name, so the tab order above can differ from the numbering in the
    // names.
    auto page = [this](const char *name) { return pages->findChild<QWidget *>(QLatin1String(name)); };
    // Every page must be built before NameUnlabelledControls and Connect run, because both use the
    // controls the pages create.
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
    // Only OK is the default button, so Enter in a field triggers OK and not Cancel or Apply.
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

    // Named here for construction and again on each show, after the form texts may have changed
    // the captions these names come from.
    NameUnlabelledControls();
    Connect();
}

TSiteDialog::~TSiteDialog() = default;

void TSiteDialog::SetOldName(const QString &name)
{
    // An empty name falls back to the new-site name, the same as the constructor's default.
    m_oldName = name.isEmpty() ? Str(STR_NEWSITE) : name;
}

void TSiteDialog::Connect()
{
    // These are the fields that decide whether the form is complete, or that feed the log and
    // report file names.
    for (QLineEdit *e : {ename, ehost, euser, epasswd, elocaldir})
        connect(e, &QLineEdit::textChanged, this, &TSiteDialog::FieldChanged);
    connect(combproxytype, &QComboBox::currentIndexChanged, this, &TSiteDialog::ProxyTypeChanged);
    connect(btnok, &QPushButton::clicked, this, &TSiteDialog::btnokClick);
    connect(btnapply, &QPushButton::clicked, this, &TSiteDialog::btnapplyClick);
    connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, &TSiteDialog::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TSiteDialog::Button6Click);
    // The mirror menu is rebuilt on every request, so it reflects the current state each time it
    // pops up.
    connect(emirrorsite, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) {
                RebuildMirrorMenu();
                pmmirrorsite->popup(emirrorsite->mapToGlobal(at));
            });
    // Each pair of buttons shares one handler.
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
        // The init-capture copies each list pointer, so every lambda acts on the list of its own
        // tuple.
        connect(add, &QPushButton::clicked, this, [this, list = list] { AddExtensionClick(list); });
        connect(del, &QPushButton::clicked, this, [this, list = list] { DeleteExtensionClick(list); });
        connect(import, &QPushButton::clicked, this, [this, list = list] { ImportExtensionsClick(list); });
    }
    // Local skip entries are paths below the local root, with "/".
    connect(lfiles, &QListWidget::itemChanged, this, [](QListWidgetItem *item) {
        const QString fixed = LocalSkipEntryText(item->text());
        // setText raises itemChanged again; the comparison ends that rerun once the fixed text
        // comes back unchanged.
        if (fixed != item->text())
            item->setText(fixed);
    });
}

void TSiteDialog::showEvent(QShowEvent *event)
{
    // Spontaneous shows, such as restoring from minimised, do not reload the site, so edits in
    // progress survive.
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
    // The '&' mnemonic markers are removed, so the accessible name reads as plain text.
    lfiles->setAccessibleName(plain(pcskip->tabText(0)));
    rfiles->setAccessibleName(plain(pcskip->tabText(1)));
    for (QListWidget *list : {ascfiles, skipfiles, commands})
        list->setAccessibleName(plain(qobject_cast<QGroupBox *>(list->parentWidget())->title()));
    edate->setAccessibleName(plain(chkgtdate->text()));
}

void TSiteDialog::FieldChanged()
{
    // OK and Apply stay disabled until the required fields are complete. The log and report fields
    // follow the name as it is typed.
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
    // Maps the first empty required field to its line edit; any other field kind falls back to the
    // name field.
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
    // The page that contains the field is made current first, because focus cannot go to a widget
    // on a hidden tab.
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
    // The field defaults to the name edit, then the switch picks the edit that matches the
    // failure, so its page is shown and it gets focus before the message.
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
    // The result of mkpath is not used; the existence check afterwards decides success.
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
    // A rename is attempted only when the name differs. If it fails, the method returns before any
    // control is copied, so nothing is saved.
    if (name != m_oldName) {
        QString error;
        if (!m_site.Rename(name, &error)) {
            ShowPageOf(ename);
            ErrorBox(this, error);
            return false;
        }
    }
    CopyControlsToRecord();
    // The record has the new name once Rename moved the files.
    m_oldName = m_site.name;
    // The result of Save is passed back, so on a failed save OK keeps the dialog open and Apply
    // does not reload the list.
    return m_site.Save();
}

void TSiteDialog::btnokClick()
{
    // If validation or saving fails, the dialog stays open with the user's input intact.
    if (ValidateAndApply())
        accept();
}

void TSiteDialog::btnapplyClick()
{
    // The owner is optional; without one, Apply only saves.
    if (ValidateAndApply() && m_owner)
        m_owner->ReloadSiteList();
}
