#include "common/message_boxes.h"
#include "gui/support/modal_answer.h"
#include "gui/support/sample_site.h"
#include "lang/lang_fixture.h"
#include "platform/program_paths.h"
#include "settings/site_family.h"
#include "settings/site_info.h"
#include "site_dialog/colour_button.h"
#include "site_dialog/site_dialog.h"
#include "support/qt_printers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {

class SiteDialogTest : public LangTest
{
public:
    void SetUp() override
    {
        LangTest::SetUp();
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
    }

    // The dialog on a saved sample site (or a new site for ""), shown.
    TSiteDialog &Open(const QString &name = QStringLiteral("sample"))
    {
        if (!name.isEmpty())
            SaveSampleSite(name, m_data.path());
        m_dialog = std::make_unique<TSiteDialog>(&m_owner);
        m_dialog->SetOldName(name.isEmpty() ? Str(STR_NEWSITE) : name);
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        return *m_dialog;
    }

    template <typename T = QWidget>
    T *Find(const char *name) const
    {
        T *w = m_dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit *Edit(const char *name) const { return Find<QLineEdit>(name); }
    QListWidget *List(const char *name) const { return Find<QListWidget>(name); }
    void Click(const char *name) const { Find<QPushButton>(name)->click(); }
    void SetText(const char *name, const QString &text) const { Edit(name)->setText(text); }
    static QStringList Items(const QListWidget *list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    // The site directory and the settings file, byte for byte.
    static QMap<QString, QByteArray> Snapshot()
    {
        QMap<QString, QByteArray> files;
        auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        files[QStringLiteral("settings")] = read(SettingsFile());
        for (const QString &f : QDir(SiteDir()).entryList(QDir::Files))
            files[f] = read(SiteDir() + f);
        return files;
    }

    // Presses a button that shows one message box; returns the box's text
    // and icon.
    std::pair<QString, QMessageBox::Icon> BoxFrom(const char *button)
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&icon](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                icon = box->icon();
            PressOk(modal);
        });
        Click(button);
        EXPECT_TRUE(answer.Answered()) << button << " showed no box";
        return {answer.SeenText(), icon};
    }

    QTemporaryDir m_data;
    TFakeSiteDialogOwner m_owner;
    std::unique_ptr<TSiteDialog> m_dialog;
};

TEST_F(SiteDialogTest, ShowsTheSavedSite)
{
    TSiteDialog &d = Open();
    EXPECT_EQ(Edit("ename")->text(), "sample");
    EXPECT_EQ(Edit("ehost")->text(), "ftp.example.com");
    EXPECT_EQ(Edit("eport")->text(), "2121");
    EXPECT_EQ(Edit("elocaldir")->text(), m_data.path() + "/web/");
    EXPECT_EQ(Edit("eremotedir")->text(), "/htdocs/") << "shown as the remote path";
    EXPECT_EQ(Edit("elog")->text(), "sample.log");
    EXPECT_EQ(Edit("ereport")->text(), "sample.rpt");
    EXPECT_EQ(Items(List("lfiles")), (QStringList{"drafts/", "img/raw/"}));
    EXPECT_EQ(Items(List("commands")), QStringList{"make -C /srv/site"});
    EXPECT_TRUE(Find<QPushButton>("btnok")->isEnabled());
    EXPECT_EQ(Find<QTabWidget>("pages")->currentWidget()->objectName(), "TabSheet1");
    EXPECT_EQ(d.Site().name, "sample");
}

TEST_F(SiteDialogTest, ANewSiteKeepingThePlaceholderIsRefused)
{
    Open(QString());
    EXPECT_EQ(Edit("ename")->text(), Str(STR_NEWSITE));
    EXPECT_FALSE(Find<QPushButton>("btnok")->isEnabled()) << "host and local directory are blank";
    SetText("ehost", "ftp.example.com");
    SetText("elocaldir", m_data.path());
    const auto before = Snapshot();
    const auto [text, icon] = BoxFrom("btnok");
    EXPECT_EQ(text, Str(STR_NEEDNAME));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SiteDialogTest, EnglishMnemonicsReachTheirFields)
{
    Choose(ShippedEnglish(), "English");
    LoadLanguage();
    Open();
    m_dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    const std::pair<int, const char *> keys[] = {
        {Qt::Key_W, "epasswd"}, {Qt::Key_R, "eremotedir"}, {Qt::Key_N, "ename"}, {Qt::Key_P, "eport"},
    };
    for (const auto &[key, field] : keys) {
        QTest::keyClick(m_dialog.get(), Qt::Key(key), Qt::AltModifier);
        EXPECT_EQ(m_dialog->focusWidget()->objectName(), field);
    }
    // The proxy page's labels share the site page's keys; only the page
    // shown answers.
    Find<QComboBox>("combproxytype")->setCurrentIndex(1);
    Find<QTabWidget>("pages")->setCurrentWidget(Find<QWidget>("TabSheet5"));
    QTest::keyClick(m_dialog.get(), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(m_dialog->focusWidget()->objectName(), "eproxyport");
}

TEST_F(SiteDialogTest, ChecksInOrderAndSavesNothingOnAFailure)
{
    TSiteInfo other;
    other.Load("other");
    other.Save();
    struct Case
    {
        const char *what;
        std::function<void(SiteDialogTest &)> change;
        QString message;
        const char *page;
        const char *focus;
    };
    const Case cases[] = {
        {"date before host",
         [](SiteDialogTest &t) {
             t.Find<QCheckBox>("chkgtdate")->setChecked(true);
             t.SetText("edate", "2024/02/30");
             t.SetText("ehost", "ftp://h");
         },
         Str(STR_INVALIDDATE), "TabSheet4", "edate"},
        {"scheme in the host", [](SiteDialogTest &t) { t.SetText("ehost", "ftp://ftp.example.com"); },
         Str(STR_INVALIDHOSTADDRESS), "TabSheet1", "ehost"},
        {"scheme in the proxy",
         [](SiteDialogTest &t) {
             t.Find<QComboBox>("combproxytype")->setCurrentIndex(1);
             t.SetText("eproxy", "http://proxy");
         },
         Str(STR_INVALIDHOSTADDRESS), "TabSheet5", "eproxy"},
        {"blank local directory", [](SiteDialogTest &t) { t.SetText("elocaldir", " "); t.SetText("eport", "x"); },
         Str(STR_NOTNULL), "TabSheet1", "elocaldir"},
        {"pasted port", [](SiteDialogTest &t) { t.SetText("eport", "21 21"); }, Str(STR_INVALIDPORT), "TabSheet1",
         "eport"},
        {"pasted proxy port",
         [](SiteDialogTest &t) {
             t.Find<QComboBox>("combproxytype")->setCurrentIndex(4);
             t.SetText("eproxyport", "eighty");
         },
         Str(STR_INVALIDPORT), "TabSheet5", "eproxyport"},
        {"renamed onto another site", [](SiteDialogTest &t) { t.SetText("ename", "other"); },
         StrFormat(STR_SITEEXISTS, {"other"}), "TabSheet1", "ename"},
    };
    for (const Case &c : cases) {
        Open();
        // Apply enables only with the required fields; OK and Apply run
        // the same checks.
        Find<QTabWidget>("pages")->setCurrentIndex(5);
        c.change(*this);
        const auto before = Snapshot();
        const char *button = Find<QPushButton>("btnapply")->isEnabled() ? "btnapply" : nullptr;
        if (!button) {
            // A blank required field disables OK and Apply; the checks still
            // run for a caller that validates.
            ModalAnswer answer(PressOk);
            EXPECT_FALSE(m_dialog->ValidateAndApply()) << c.what;
            EXPECT_EQ(answer.SeenText(), c.message) << c.what;
        } else {
            EXPECT_EQ(BoxFrom(button).first, c.message) << c.what;
        }
        EXPECT_EQ(Find<QTabWidget>("pages")->currentWidget()->objectName(), c.page) << c.what;
        EXPECT_EQ(m_dialog->focusWidget() ? m_dialog->focusWidget()->objectName() : QString(), c.focus) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(m_owner.reloads, 0) << c.what;
        EXPECT_EQ(m_dialog->OldName(), "sample") << c.what;
    }
}

TEST_F(SiteDialogTest, TheSchemeCheckIsCaseSensitive)
{
    Open();
    SetText("ehost", "FTP://ftp.example.com");
    EXPECT_TRUE(m_dialog->ValidateAndApply());
    TSiteInfo saved;
    saved.Load("sample");
    EXPECT_EQ(saved.host, "FTP://ftp.example.com");
}

TEST_F(SiteDialogTest, FieldChangeRuleEnablesOkAndNamesTheLogFiles)
{
    Open();
    auto *ok = Find<QPushButton>("btnok");
    auto *apply = Find<QPushButton>("btnapply");
    for (const char *required : {"ename", "ehost", "elocaldir"}) {
        const QString kept = Edit(required)->text();
        SetText(required, "  ");
        EXPECT_FALSE(ok->isEnabled()) << required;
        EXPECT_FALSE(apply->isEnabled()) << required;
        SetText(required, kept);
        EXPECT_TRUE(ok->isEnabled()) << required;
        EXPECT_TRUE(apply->isEnabled()) << required;
    }
    SetText("euser", "");
    SetText("epasswd", "");
    EXPECT_TRUE(ok->isEnabled()) << "user and password are not required";
    QTest::keyClicks(Edit("ename"), "2");
    EXPECT_EQ(Edit("elog")->text(), "sample2.log");
    EXPECT_EQ(Edit("ereport")->text(), "sample2.rpt");
}

TEST_F(SiteDialogTest, ProxyTypeRule)
{
    Open();
    auto *type = Find<QComboBox>("combproxytype");
    auto *group = Find<QGroupBox>("gbproxy");
    auto *save = Find<QCheckBox>("chksaveproxy");
    ASSERT_EQ(type->count(), 6);
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(Edit("eproxy")->isEnabled());
    for (int index : {1, 5}) {
        type->setCurrentIndex(index);
        EXPECT_TRUE(group->isEnabled()) << index;
        EXPECT_TRUE(save->isEnabled()) << index;
        EXPECT_TRUE(Edit("eproxyport")->isEnabled()) << index;
    }
    type->setCurrentIndex(0);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(SiteDialogTest, ProxyTypeRuleRunsOnAStoredType)
{
    TSiteInfo site;
    site.Load("sample");
    site.proxytype = 3;
    site.SaveCommon();
    Open();
    EXPECT_EQ(Find<QComboBox>("combproxytype")->currentIndex(), 3);
    EXPECT_TRUE(Find<QGroupBox>("gbproxy")->isEnabled());
}

TEST_F(SiteDialogTest, PortFieldsTakeDigitsAndBackspaceOnly)
{
    Open();
    // The proxy port takes keys once a proxy type is chosen.
    Find<QComboBox>("combproxytype")->setCurrentIndex(1);
    for (const char *name : {"eport", "eproxyport"}) {
        QLineEdit *port = Edit(name);
        port->clear();
        port->setFocus();
        QTest::keyClicks(port, "2a1-:");
        QTest::keyClick(port, Qt::Key_9);
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, " 2");
        EXPECT_EQ(port->text(), "212") << name;
    }
}

TEST_F(SiteDialogTest, ClearingThePortSaves21)
{
    SaveSampleSite("sample", m_data.path());
    TSiteInfo site;
    site.Load("sample");
    site.proxyport = 8080;
    site.Save();
    Open();
    EXPECT_EQ(Edit("eproxyport")->text(), "8080");
    Find<QComboBox>("combproxytype")->setCurrentIndex(1);
    SetText("eport", "");
    SetText("eproxyport", "   ");
    Click("btnok");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    TSiteInfo saved;
    saved.Load("sample");
    EXPECT_EQ(saved.port, 21);
    EXPECT_EQ(saved.proxyport, 21);
}

TEST_F(SiteDialogTest, AnUnusedProxysPortIsNotChecked)
{
    SaveSampleSite("sample", m_data.path());
    TSiteInfo site;
    site.Load("sample");
    site.proxyport = 8080;
    site.Save();
    Open();
    SetText("eproxyport", "80x");
    Click("btnok");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    site.Load("sample");
    EXPECT_EQ(site.proxyport, 8080) << "kept";
}

TEST_F(SiteDialogTest, ApplyTwiceWithAChangedName)
{
    Open();
    QFile rdr(SiteDir() + "sample.rdr");
    ASSERT_TRUE(rdr.open(QIODevice::WriteOnly));
    rdr.close();
    SetText("ename", "renamed");
    Click("btnapply");
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_owner.reloads, 1);
    EXPECT_EQ(m_dialog->OldName(), "renamed");
    EXPECT_FALSE(SiteExists("sample"));
    EXPECT_TRUE(SiteExists("renamed"));
    EXPECT_TRUE(QFile::exists(SiteDir() + "renamed.rdr")) << "the family moves with the site";

    // The second Apply finds the name saved and only saves.
    SetText("ehost", "ftp2.example.com");
    Click("btnapply");
    EXPECT_EQ(m_owner.reloads, 2);
    TSiteInfo saved;
    saved.Load("renamed");
    EXPECT_EQ(saved.host, "ftp2.example.com");
    EXPECT_EQ(QDir(SiteDir()).entryList({"*.ini"}), QStringList{"renamed.ini"});

    // Cancel now keeps what Apply saved.
    SetText("ehost", "ftp3.example.com");
    Click("btncancel");
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    saved.Load("renamed");
    EXPECT_EQ(saved.host, "ftp2.example.com");
}

TEST_F(SiteDialogTest, ColoursAreKeptAndPicked)
{
    SaveSampleSite("sample", m_data.path());
    TSiteInfo site;
    site.Load("sample");
    site.backcolor = 0x20000000; // a value the picker cannot show
    site.frontcolor = 0x00336699;
    site.Save();
    Open();
    auto *front = Find<TColourButton>("plfront");
    EXPECT_EQ(front->Colour(), 0x00336699);
    EXPECT_EQ(TColourButton::ToQColor(front->Colour()), QColor(0x99, 0x66, 0x33)) << "0x00BBGGRR";
    ModalAnswer answer([](QWidget *modal) {
        auto *box = qobject_cast<QColorDialog *>(modal);
        ASSERT_NE(box, nullptr);
        box->setCurrentColor(QColor(1, 2, 3));
        box->accept();
    });
    front->click();
    EXPECT_EQ(front->Colour(), 0x00030201);
    Click("btnok");
    site.Load("sample");
    EXPECT_EQ(site.backcolor, 0x20000000);
    EXPECT_EQ(site.frontcolor, 0x00030201);
}

TEST_F(SiteDialogTest, ASiteDirectoryThatCannotBeMadeSavesNothing)
{
    Open();
    // A file where the site directory should be.
    ASSERT_TRUE(QDir(SiteDir()).removeRecursively());
    QFile blocker(SiteDir().chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(BoxFrom("btnok").first, Str(STR_MAKEDIRERR));
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(blocker.size(), 0);
}

TEST_F(SiteDialogTest, ModalResult)
{
    SaveSampleSite("sample", m_data.path());
    for (const bool ok : {false, true}) {
        TSiteDialog dialog(&m_owner);
        dialog.SetOldName("sample");
        ModalAnswer answer([ok](QWidget *modal) {
            auto *edit = modal->findChild<QLineEdit *>("euser");
            ASSERT_NE(edit, nullptr);
            edit->setText("changed");
            PressButton(modal, ok ? "btnok" : "btncancel");
        });
        EXPECT_EQ(dialog.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
        TSiteInfo saved;
        saved.Load("sample");
        EXPECT_EQ(saved.user, ok ? "changed" : "webmaster") << "OK saves, Cancel does not";
    }
}

TEST_F(SiteDialogTest, CancelSavesNothing)
{
    Open();
    const auto before = Snapshot();
    SetText("ehost", "elsewhere.example.com");
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SiteDialogTest, SpecialDateIsShownFromTheSiteFileAndSaved)
{
    TSiteInfo site;
    SaveSampleSite("sample", m_data.path());
    site.Load("sample");
    site.specialdate = "2024/05/06";
    site.Save();
    Open("sample");
    EXPECT_EQ(Edit("edate")->text(), "2024/05/06");
    Find<QCheckBox>("chkgtdate")->setChecked(true);
    SetText("edate", "2025/01/31");
    Click("btnok");
    site.Load("sample");
    EXPECT_EQ(site.specialdate, "2025/01/31");
    EXPECT_TRUE(site.judgespecialdate);
}

TEST_F(SiteDialogTest, BrowseFromTheMainWindowCannotBeUsed)
{
    Open();
    auto *pcskip = Find<QTabWidget>("pcskip");
    for (const char *button : {"btnbrowse", "Button11"}) {
        pcskip->setCurrentWidget(Find<QWidget>(button)->parentWidget());
        const auto [text, icon] = BoxFrom(button);
        EXPECT_EQ(text, Str(STR_CANTUSE)) << button;
        EXPECT_EQ(icon, QMessageBox::Information) << button;
    }
}

TEST_F(SiteDialogTest, BrowseFromATransferWindowAddsMissingEntries)
{
    m_owner.transfer = true;
    Open();
    auto *pcskip = Find<QTabWidget>("pcskip");

    // Local page: the local tree below the saved local path.
    pcskip->setCurrentIndex(0);
    List("lfiles")->addItem("IMG/");
    ModalAnswer local([](QWidget *modal) {
        auto *tree = modal->findChild<QTreeView *>("lists");
        ASSERT_NE(tree, nullptr);
        for (int row : {0, 1}) {
            tree->setCurrentIndex(tree->model()->index(row, 0));
            PressButton(modal, "btnadd");
        }
        PressButton(modal, "btnok");
    });
    Click("btnbrowse");
    EXPECT_EQ(m_owner.source.lastLocalPath, m_data.path() + "/web/");
    EXPECT_EQ(Items(List("lfiles")), (QStringList{"drafts/", "img/raw/", "IMG/", "index.html"}))
        << "img/ is there in another case";

    // Server page: the tree of the site's server record.
    pcskip->setCurrentIndex(1);
    ModalAnswer remote([](QWidget *modal) {
        EXPECT_EQ(modal->windowTitle(), Str(STR_REMOTEDIR) + "/htdocs/");
        auto *tree = modal->findChild<QTreeView *>("lists");
        ASSERT_NE(tree, nullptr);
        for (int row : {0, 1}) { // cgi-bin/, stats/
            tree->setCurrentIndex(tree->model()->index(row, 0));
            PressButton(modal, "btnadd");
        }
        PressButton(modal, "btnok");
    });
    Click("Button11");
    EXPECT_EQ(m_owner.source.lastRdrFile, SiteDir() + "sample.rdr");
    EXPECT_EQ(Items(List("rfiles")), (QStringList{"stats/", "cgi-bin/"}));

    // Cancel adds nothing.
    ModalAnswer cancel([](QWidget *modal) {
        auto *tree = modal->findChild<QTreeView *>("lists");
        tree->setCurrentIndex(tree->model()->index(2, 0));
        PressButton(modal, "btnadd");
        PressButton(modal, "btncancel");
    });
    Click("Button11");
    EXPECT_EQ(Items(List("rfiles")), (QStringList{"stats/", "cgi-bin/"}));
}

TEST_F(SiteDialogTest, MirrorMenu)
{
    m_owner.siteNames = {"home", "sample", "shop"};
    Open();
    SetText("emirrorsite", "shop");
    QMenu *menu = m_dialog->RebuildMirrorMenu();
    ASSERT_EQ(menu->objectName(), "pmmirrorsite");
    QStringList captions;
    QString checked;
    for (QAction *a : menu->actions()) {
        captions << a->text();
        if (a->isChecked())
            checked = a->text();
    }
    EXPECT_EQ(captions, (QStringList{Str(STR_NONE), "home", "shop"})) << "without the site itself";
    EXPECT_EQ(checked, "shop");

    menu->actions().at(1)->trigger();
    EXPECT_EQ(Edit("emirrorsite")->text(), "home");
    menu = m_dialog->RebuildMirrorMenu();
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(2)->isChecked());
    menu->actions().at(0)->trigger();
    EXPECT_EQ(Edit("emirrorsite")->text(), "");

    // A mirror no longer in the list checks the first item; the menu
    // follows the name being typed.
    SetText("emirrorsite", "gone");
    SetText("ename", "home");
    menu = m_dialog->RebuildMirrorMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(1)->text(), "sample");
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
}

TEST_F(SiteDialogTest, InPlaceEditOfLocalSkipEntriesUsesSlashes)
{
    Open();
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    QListWidget *lfiles = List("lfiles");
    Click("btnaddskip");
    ASSERT_EQ(lfiles->count(), 3);
    EXPECT_EQ(lfiles->item(2)->text(), Str(STR_NEWSKIPDIR));
    auto *editor = lfiles->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "the new entry is being edited";
    editor->selectAll();
    QTest::keyClicks(editor, "img\\old\\");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits after the key has been handled.
    QApplication::processEvents();
    EXPECT_TRUE(m_dialog->isVisible()) << "Return ends the edit, not the dialog";
    EXPECT_EQ(lfiles->item(2)->text(), "img/old/");

    // The server list keeps what is typed.
    Find<QTabWidget>("pcskip")->setCurrentIndex(1);
    QListWidget *rfiles = List("rfiles");
    Click("Button9");
    ASSERT_EQ(rfiles->count(), 2);
    rfiles->item(1)->setText("a\\b");
    EXPECT_EQ(rfiles->item(1)->text(), "a\\b");

    Click("btnok");
    TSiteInfo saved;
    saved.Load("sample");
    EXPECT_EQ(saved.skiplocalfiles, (QStringList{"drafts/", "img/raw/", "img/old/"}));
    EXPECT_EQ(saved.skipremotefiles, (QStringList{"stats/", "a\\b"}));
}

TEST_F(SiteDialogTest, DeletingListEntries)
{
    Open();
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    // Nothing selected: the skip lists say so, the command list does not.
    EXPECT_EQ(BoxFrom("btndelskip").first, Str(STR_MUSTSELECTED));
    EXPECT_EQ(BoxFrom("Button13").first, Str(STR_MUSTSELECTED));
    Click("Button8");
    EXPECT_EQ(List("commands")->count(), 1);

    QListWidget *lfiles = List("lfiles");
    lfiles->item(0)->setSelected(true);
    lfiles->item(1)->setSelected(true);
    Click("btndelskip");
    EXPECT_EQ(lfiles->count(), 0);
    List("commands")->item(0)->setSelected(true);
    Click("Button8");
    EXPECT_EQ(List("commands")->count(), 0);

    // Extension lists: the selected entry, nothing without one.
    QListWidget *ascfiles = List("ascfiles");
    ascfiles->clearSelection();
    Click("Button2");
    EXPECT_EQ(ascfiles->count(), 3);
    ascfiles->setCurrentRow(1);
    Click("Button2");
    EXPECT_EQ(Items(ascfiles), (QStringList{".txt", ".html"}));
}

TEST_F(SiteDialogTest, AddBoxAppendsTheTypedExtensions)
{
    Open();
    struct Case
    {
        const char *button;
        const char *list;
        const char *answer;
        bool ok;
        QStringList after;
    };
    const Case cases[] = {
        {"Button1", "ascfiles", ".HTML, txt,, php", true, {".txt", ".htm", ".html", ".php"}},
        {"Button3", "skipfiles", ".HTML, txt,, php", true, {".bak", ".html", ".txt", ".php"}},
        {"Button3", "skipfiles", "tmp", false, {".bak", ".html", ".txt", ".php"}},
    };
    for (const Case &c : cases) {
        QString title;
        ModalAnswer answer([&](QWidget *modal) {
            auto *box = qobject_cast<QInputDialog *>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            box->setTextValue(QString::fromLatin1(c.answer));
            c.ok ? box->accept() : box->reject();
        });
        Click(c.button);
        EXPECT_EQ(title, Str(STR_INPUTTITLE));
        EXPECT_EQ(Items(List(c.list)), c.after) << c.button << " " << c.answer;
    }
}

TEST_F(SiteDialogTest, ImportAppendsOnlyMissingExtensions)
{
    Open();
    // The import scans the directory as saved, not the text being edited.
    SetText("elocaldir", "/nowhere/");
    QStringList found;
    ModalAnswer answer([&found](QWidget *modal) {
        auto *list1 = modal->findChild<QListWidget *>("list1");
        ASSERT_NE(list1, nullptr);
        for (int i = 0; i < list1->count(); ++i) {
            found << list1->item(i)->text();
            list1->item(i)->setSelected(true);
        }
        PressButton(modal, "Button1");
        PressButton(modal, "Button3");
    });
    Click("btnimport1");
    found.sort();
    EXPECT_EQ(found, (QStringList{"", ".gif", ".html"}));
    QStringList after = Items(List("ascfiles"));
    EXPECT_EQ(after.mid(0, 3), (QStringList{".txt", ".htm", ".html"}));
    QStringList added = after.mid(3);
    added.sort();
    EXPECT_EQ(added, (QStringList{"", ".gif"}));
}

TEST_F(SiteDialogTest, ChosenLocalFolderKeepsItsCase)
{
    const QString folder = m_data.path() + "/Web Site";
    ASSERT_TRUE(QDir().mkpath(folder));
    Open();
    QString title;
    ModalAnswer answer([&](QWidget *modal) {
        auto *box = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        // The folder opened and taken as it is: no listing to wait for.
        box->setDirectory(folder);
        static_cast<QDialog *>(box)->accept();
    });
    Click("Button5");
    EXPECT_EQ(title, Str(STR_SELECTPATH));
    EXPECT_EQ(Edit("elocaldir")->text(), folder);
}

TEST_F(SiteDialogTest, SavesTheSiteFileTheCommandLineShows)
{
    Open();
    SetText("ehost", "ftp.shop.example");
    SetText("eport", "2200");
    SetText("euser", "bob");
    SetText("eremotedir", "\\www\\shop");
    Find<QCheckBox>("chkpassive")->setChecked(false);
    Find<QCheckBox>("chkuselog")->setChecked(true);
    Find<QCheckBox>("chkgtdate")->setChecked(true);
    SetText("edate", "2024/12/31");
    Find<QComboBox>("combproxytype")->setCurrentIndex(2);
    SetText("eproxy", "proxy.example");
    SetText("eproxyport", "8021");
    List("commands")->addItem("echo done");
    Click("btnok");
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SITEWARD_HOME", ProgramDir());
    env.insert("LANGUAGE", "zh_CN");
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SITEWARD_CLI_PATH), {"show", "sample"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
    const QStringList expected = {
        "name = sample",
        "host = ftp.shop.example",
        "port = 2200",
        "user = bob",
        "localdir = " + m_data.path() + "/web/",
        "remotedir = /www/shop",
        "passive = 0",
        "uselog = 1",
        "judgespecialdate = 1",
        "specialdate = 2024/12/31",
        "proxytype = 2",
        "proxy = proxy.example",
        "proxyport = 8021",
        "skiplocalfiles[1] = drafts/",
        "skiplocalfiles[2] = img/raw/",
        "skipremotefiles[1] = stats/",
        "commandlist[1] = make -C /srv/site",
        "commandlist[2] = echo done",
        "ascfileext[3] = .html",
        "filterext[1] = .bak",
    };
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                          << lines.join('\n').toStdString();
}

} // namespace
