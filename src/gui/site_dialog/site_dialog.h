#pragma once

// The site dialog: every field of one site and the global settings a site
// record carries, on six pages. It loads the site named OldName() when it
// is shown, checks the input (CheckSiteForm) and saves on OK and Apply,
// renaming the site's files when the name changed. The decisions live in
// the engine (settings/site_form_rules.h, settings/extension_lists.h);
// this class lays out the controls and moves values between them and the
// record.

#include "settings/site_info.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TColourButton;
class TRadioGroup;
class TSiteDialogOwner;

class TSiteDialog : public QDialog
{
    Q_OBJECT
public:
    // owner may be nullptr: then the dialog acts as the main window's.
    explicit TSiteDialog(TSiteDialogOwner *owner, QWidget *parent = nullptr);
    ~TSiteDialog() override;

    // The name the dialog loads: STR_NEWSITE's text (or "") for a new site.
    // After each successful save, the saved name.
    QString OldName() const { return m_oldName; }
    void SetOldName(const QString &name);

    // The dialog's record, as last loaded or saved.
    const TSiteInfo &Site() const { return m_site; }

    // Loads the record of OldName() and fills every control from it.
    void ShowSite();
    // OK's and Apply's checks, then ApplyToSite; true when the site was saved.
    bool ValidateAndApply();
    // Copies the controls into the record and saves it; renames first when
    // the name changed. False when nothing was saved.
    bool ApplyToSite();
    // Makes sure the site directory exists.
    bool EnsureSiteDir();
    // The first of the name, host and local directory fields that is blank.
    QLineEdit *FirstEmptyRequired() const;
    // Appends the extensions a typed answer names to list.
    static void AddExtensions(QListWidget *list, const QString &answer);

    // Rebuilds the mirror-site menu from the owner's site list.
    QMenu *RebuildMirrorMenu();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildSitePage(QWidget *page);
    void BuildFilterPage(QWidget *page);
    void BuildComparePage(QWidget *page);
    void BuildTransferPage(QWidget *page);
    void BuildProxyPage(QWidget *page);
    void BuildCommandPage(QWidget *page);
    void Connect();
    // Every control into the record (the mapping of ShowSite, backwards).
    void CopyControlsToRecord();

    // Handlers.
    void FieldChanged();
    void ProxyTypeChanged();
    void btnokClick();
    void btnapplyClick();
    void Button5Click();  // local folder
    void Button6Click();  // mirror-site menu
    void SkipAddClick();     // btnaddskip, Button9
    void SkipDeleteClick();  // btndelskip, Button10
    void SkipBrowseClick();  // btnbrowse, Button11
    void Button12Click();    // add a directory prefix
    void Button13Click();    // delete directory prefixes
    void Button7Click();     // add a command
    void Button8Click();     // delete commands
    void AddExtensionClick(QListWidget *list);
    void DeleteExtensionClick(QListWidget *list);
    void ImportExtensionsClick(QListWidget *list);

    QListWidget *CurrentSkipList() const;
    void AddEditableItem(QListWidget *list, const QString &text);
    bool DeleteSelectedItems(QListWidget *list);
    void ShowPageOf(QWidget *field);
    void NameUnlabelledControls();

    TSiteDialogOwner *m_owner;
    QObject *m_portFilter = nullptr;
    TSiteInfo m_site;
    QString m_oldName;

    QTabWidget *pages = nullptr;
    QPushButton *btnok = nullptr;
    QPushButton *btncancel = nullptr;
    QPushButton *btnapply = nullptr;
    QMenu *pmmirrorsite = nullptr;

    // Site page.
    QLineEdit *ename = nullptr;
    QLineEdit *ehost = nullptr;
    QLineEdit *eport = nullptr;
    QComboBox *combtls = nullptr; // 0 plain FTP, 1 explicit TLS, 2 implicit TLS
    QLineEdit *euser = nullptr;
    QLineEdit *epasswd = nullptr;
    QCheckBox *chksavepasswd = nullptr;
    QLineEdit *elocaldir = nullptr;
    QPushButton *Button5 = nullptr;
    QLineEdit *eremotedir = nullptr;
    QLineEdit *emirrorsite = nullptr;
    QPushButton *Button6 = nullptr;
    QCheckBox *chkuselog = nullptr;
    QLineEdit *elog = nullptr;
    QLineEdit *ereport = nullptr;

    // Filter page.
    QTabWidget *pcskip = nullptr;
    QWidget *tsl = nullptr;
    QListWidget *lfiles = nullptr;
    QListWidget *rfiles = nullptr;
    QCheckBox *chkheaddir = nullptr;
    QListWidget *lvskip = nullptr;
    QListWidget *ascfiles = nullptr;
    QListWidget *skipfiles = nullptr;

    // Compare page.
    TRadioGroup *rgcompare = nullptr;
    QCheckBox *chklen = nullptr;
    QCheckBox *chkarchive = nullptr;
    QCheckBox *chkdate = nullptr;
    QCheckBox *chkgtdate = nullptr;
    QLineEdit *edate = nullptr;
    QCheckBox *chkneverdel = nullptr;
    QCheckBox *chksaveserverdir = nullptr;

    // Transfer page.
    QCheckBox *chkautoclose = nullptr;
    QCheckBox *chknotdel = nullptr;
    QCheckBox *chksuccessjob = nullptr;
    QCheckBox *chkautohangup = nullptr;
    QCheckBox *chkautoshutdown = nullptr;
    QCheckBox *chkpassive = nullptr;
    TRadioGroup *chgfilename = nullptr;
    QSpinBox *scbspeed = nullptr;
    TColourButton *plback = nullptr;
    TColourButton *plfront = nullptr;
    QSpinBox *eerrortimes = nullptr;

    // Proxy page.
    QComboBox *combproxytype = nullptr;
    QGroupBox *gbproxy = nullptr;
    QLineEdit *eproxy = nullptr;
    QLineEdit *eproxyport = nullptr;
    QLineEdit *eproxyuser = nullptr;
    QLineEdit *eproxypasswd = nullptr;
    QCheckBox *chksaveproxy = nullptr;

    // Command page.
    QListWidget *commands = nullptr;
    QCheckBox *chkdiscommand = nullptr;

    // Buttons the handlers are wired to.
    QPushButton *btnaddskip = nullptr, *btndelskip = nullptr, *btnbrowse = nullptr;
    QPushButton *Button9 = nullptr, *Button10 = nullptr, *Button11 = nullptr;
    QPushButton *Button12 = nullptr, *Button13 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *btnimport1 = nullptr;
    QPushButton *Button3 = nullptr, *Button4 = nullptr, *btnimport2 = nullptr;
    QPushButton *Button7 = nullptr, *Button8 = nullptr;
};
