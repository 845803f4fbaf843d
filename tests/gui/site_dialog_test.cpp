/*
 * Checks how the site dialog shows a saved site, which fields enable OK and Apply, the order in
 * which its checks run, and what it writes to the site directory. Failure cases take Snapshot()
 * before and after, showing that no byte on disk changed. Success cases reload the site with
 * TSiteInfo::Load. One test runs the command-line program's show command on the saved site to read
 * back the stored keys.
 */
#include "gui/site_dialog_fixture.h"

#include <QProcess>

// Showing, checking and saving a site.
namespace {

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
    // The single saved command appears as the only entry.
    EXPECT_EQ(Items(List("commands")), QStringList{"make -C /srv/site"});
    EXPECT_TRUE(Find<QPushButton>("btnok")->isEnabled());
    EXPECT_EQ(Find<QTabWidget>("pages")->currentWidget()->objectName(), "TabSheet1");
    // Site() carries the loaded record alongside the widgets, under the same name.
    EXPECT_EQ(d.Site().name, "sample");
}

TEST_F(SiteDialogTest, ANewSiteKeepingThePlaceholderIsRefused)
{
    // An empty name starts a new site. The name shown, and OldName, are the STR_NEWSITE
    // placeholder.
    Open(QString());
    EXPECT_EQ(Edit("ename")->text(), Str(STR_NEWSITE));
    EXPECT_EQ(m_dialog->OldName(), Str(STR_NEWSITE));
    EXPECT_FALSE(Find<QPushButton>("btnok")->isEnabled()) << "host and local directory are blank";
    // Filling in host and local directory enables OK, so the click gets as far as the name check.
    SetText("ehost", "ftp.example.com");
    SetText("elocaldir", m_data.path());
    const auto before = Snapshot();
    const auto [text, icon] = BoxFrom("btnok");
    EXPECT_EQ(text, Str(STR_NEEDNAME));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(m_dialog->isVisible());
    // The refused OK leaves the dialog open with result Rejected, and the files are
    // byte-identical.
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SiteDialogTest, ANewSiteIsSavedUnderItsName)
{
    // A saved site named taken makes the first name collide and show STR_SITEEXISTS.
    SaveSampleSite("taken", m_data.path());
    Open(QString());
    SetText("ehost", "ftp.example.com");
    SetText("elocaldir", m_data.path() + "/Fresh");
    SetText("ename", "taken");
    EXPECT_EQ(BoxFrom("btnok").first, StrFormat(STR_SITEEXISTS, {"taken"}));
    SetText("ename", "fresh");
    Click("btnok");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    // After a successful OK, OldName follows the saved name.
    EXPECT_EQ(m_dialog->OldName(), "fresh");
    TSiteInfo saved;
    saved.Load("fresh");
    EXPECT_EQ(saved.host, "ftp.example.com");
    // The saved local directory gains a trailing slash, so /Fresh becomes /Fresh/.
    EXPECT_EQ(saved.localdir, m_data.path() + "/Fresh/");
    // eport was never touched on the new site, so the port saves as 21.
    EXPECT_EQ(saved.port, 21);
    // No file is left under the placeholder name.
    EXPECT_FALSE(QFile::exists(SiteDir() + Str(STR_NEWSITE) + ".ini"));
}

TEST_F(SiteDialogTest, TabOrderFollowsTheSitePageTopToBottom)
{
    Open();
    QWidget *page = Find<QWidget>("TabSheet1");
    QStringList order;
    QWidget *w = Edit("ename");
    // Walks the focus chain once round, starting from ename. It keeps only the widgets on
    // TabSheet1 that are visible, enabled and take Tab focus.
    do {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != Edit("ename"));
    EXPECT_EQ(order, (QStringList{"ename", "ehost", "eport", "combtls", "euser", "epasswd", "chksavepasswd", "elocaldir",
                                  "Button5", "eremotedir", "emirrorsite", "Button6", "chkuselog", "elog",
                                  "ereport"}));
    // The dialog's buttons follow the pages.
    QStringList tail;
    // The two widgets after btnok in the chain are Cancel and Apply.
    for (QWidget *b = Find<QWidget>("btnok"); tail.size() < 3; b = b->nextInFocusChain())
        tail << b->objectName();
    EXPECT_EQ(tail, (QStringList{"btnok", "btncancel", "btnapply"}));
}

TEST_F(SiteDialogTest, EnglishMnemonicsReachTheirFields)
{
    // The shipped English language is loaded before opening, so the labels carry its mnemonics.
    Choose(ShippedEnglish(), "English");
    LoadLanguage();
    Open();
    m_dialog->activateWindow();
    // Alt key presses go to the active window, so the dialog must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    const std::pair<int, const char *> keys[] = {
        {Qt::Key_W, "epasswd"}, {Qt::Key_R, "eremotedir"}, {Qt::Key_N, "ename"}, {Qt::Key_P, "eport"},
    };
    for (const auto &[key, field] : keys) {
        QTest::keyClick(m_dialog.get(), Qt::Key(key), Qt::AltModifier);
        // Each Alt plus letter moves focus to the field its label names.
        EXPECT_EQ(m_dialog->focusWidget()->objectName(), field);
    }
    // The proxy page's labels share the site page's keys; only the page
    // shown answers.
    Find<QComboBox>("combproxytype")->setCurrentIndex(1);
    Find<QTabWidget>("pages")->setCurrentWidget(Find<QWidget>("TabSheet5"));
    QTest::keyClick(m_dialog.get(), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(m_dialog->focusWidget()->objectName(), "eproxyport");
}

// Each case breaks one field, sometimes two, and expects the earliest check to win. Its message is
// shown, its page made current and its field focused. Files, owner reloads and OldName stay
// unchanged.
TEST_F(SiteDialogTest, ChecksInOrderAndSavesNothingOnAFailure)
{
    // A saved site named other gives the rename case a name to collide with.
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
             // 2024/02/30 is no calendar date. The host also carries a scheme, yet the date error
             // is the one expected, so the date is checked first.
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
             // Proxy type 4 also enables the proxy port, so its text is checked.
             t.Find<QComboBox>("combproxytype")->setCurrentIndex(4);
             t.SetText("eproxyport", "eighty");
         },
         Str(STR_INVALIDPORT), "TabSheet5", "eproxyport"},
        {"renamed onto another site", [](SiteDialogTest &t) { t.SetText("ename", "other"); },
         StrFormat(STR_SITEEXISTS, {"other"}), "TabSheet1", "ename"},
    };
    for (const Case &c : cases) {
        // Each case opens a fresh dialog; Open saves the sample site again each time.
        Open();
        // Apply enables only with the required fields; OK and Apply run
        // the same checks.
        Find<QTabWidget>("pages")->setCurrentIndex(5);
        // The change is made with page index 5 current, so the expected page comes from the
        // failing check and not from where the dialog was.
        c.change(*this);
        const auto before = Snapshot();
        const char *button = Find<QPushButton>("btnapply")->isEnabled() ? "btnapply" : nullptr;
        if (!button) {
            // A blank required field disables OK and Apply; the checks still
            // run for a caller that validates.
            ModalAnswer answer(PressOk);
            // ValidateAndApply returns false, and the answer records the text of the box it
            // pressed OK on.
            EXPECT_FALSE(m_dialog->ValidateAndApply()) << c.what;
            EXPECT_EQ(answer.SeenText(), c.message) << c.what;
        } else {
            EXPECT_EQ(BoxFrom(button).first, c.message) << c.what;
        }
        EXPECT_EQ(Find<QTabWidget>("pages")->currentWidget()->objectName(), c.page) << c.what;
        // A null focus widget compares as an empty name.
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
        // Two spaces count as empty and turn both OK and Apply off.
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
    // Typing into ename renames the log and report fields with it: sample becomes sample2, giving
    // sample2.log and sample2.rpt.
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
    // Index 0 disables the proxy group and the save-proxy box; indexes 1 and 5, the first and last
    // non-zero of the six, both enable them.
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

// The proxy type rule also runs on a type loaded from the site, not only on a change made in the
// dialog.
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
        // Letters, punctuation and spaces are dropped and Backspace still works. 2a1-: leaves 21,
        // 9 then Backspace returns it to 21, and " 2" adds the 2, giving 212.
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
    // An empty port and an all-space port both save as 21, for the server and for the proxy alike.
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
    // The proxy type stays 0, so OK accepts a malformed proxy port and the stored 8080 is kept.
    SetText("eproxyport", "80x");
    Click("btnok");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    site.Load("sample");
    EXPECT_EQ(site.proxyport, 8080) << "kept";
}

TEST_F(SiteDialogTest, ApplyTwiceWithAChangedName)
{
    Open();
    // An empty sample.rdr is the family file that must follow the rename.
    QFile rdr(SiteDir() + "sample.rdr");
    ASSERT_TRUE(rdr.open(QIODevice::WriteOnly));
    rdr.close();
    SetText("ename", "renamed");
    // Apply with a new name renames the site, reloads the owner once and keeps the dialog open.
    Click("btnapply");
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_owner.reloads, 1);
    EXPECT_EQ(m_dialog->OldName(), "renamed");
    EXPECT_FALSE(SiteExists("sample"));
    EXPECT_TRUE(SiteExists("renamed"));
    EXPECT_TRUE(QFile::exists(SiteDir() + "renamed.rdr")) << "the family moves with the site";

    // The second Apply finds the name saved and only saves.
    SetText("ehost", "ftp2.example.com");
    // Each Apply reloads the owner, so the count reaches 2.
    Click("btnapply");
    EXPECT_EQ(m_owner.reloads, 2);
    TSiteInfo saved;
    saved.Load("renamed");
    EXPECT_EQ(saved.host, "ftp2.example.com");
    // Only renamed.ini remains, so the rename left no old site file behind.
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
    // QColor(1, 2, 3) packs as 0x00BBGGRR: blue 03, green 02 and red 01 give 0x00030201.
    EXPECT_EQ(front->Colour(), 0x00030201);
    Click("btnok");
    site.Load("sample");
    // The back colour was never picked, so its value saves unchanged.
    EXPECT_EQ(site.backcolor, 0x20000000);
    EXPECT_EQ(site.frontcolor, 0x00030201);
}

TEST_F(SiteDialogTest, ASiteDirectoryThatCannotBeMadeSavesNothing)
{
    Open();
    // A file where the site directory should be.
    ASSERT_TRUE(QDir(SiteDir()).removeRecursively());
    // SiteDir() ends in a separator. chopped(1) names the directory itself, which is created here
    // as an empty file.
    QFile blocker(SiteDir().chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(BoxFrom("btnok").first, Str(STR_MAKEDIRERR));
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    // The blocking file is still empty, so nothing was written into it.
    EXPECT_EQ(blocker.size(), 0);
}

TEST_F(SiteDialogTest, ModalResult)
{
    SaveSampleSite("sample", m_data.path());
    for (const bool ok : {false, true}) {
        // exec() runs the dialog modally. The answer edits euser inside it, then presses OK or
        // Cancel.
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
        // webmaster is the user stored for the sample site.
        EXPECT_EQ(saved.user, ok ? "changed" : "webmaster") << "OK saves, Cancel does not";
    }
}

TEST_F(SiteDialogTest, CancelSavesNothing)
{
    Open();
    const auto before = Snapshot();
    SetText("ehost", "elsewhere.example.com");
    // Escape closes the dialog the way Cancel does.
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
    // The date shown is read from the site file. Checking chkgtdate and pressing OK stores both
    // the new date and judgespecialdate.
    EXPECT_EQ(Edit("edate")->text(), "2024/05/06");
    Find<QCheckBox>("chkgtdate")->setChecked(true);
    SetText("edate", "2025/01/31");
    Click("btnok");
    site.Load("sample");
    EXPECT_EQ(site.specialdate, "2025/01/31");
    EXPECT_TRUE(site.judgespecialdate);
}

TEST_F(SiteDialogTest, SavesTheSiteFileTheCommandLineShows)
{
    Open();
    SetText("ehost", "ftp.shop.example");
    SetText("eport", "2200");
    SetText("euser", "bob");
    // Backslashes in the remote path are saved as slashes, so \www\shop becomes /www/shop.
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
    // The program runs with SITEWARD_HOME set to ProgramDir() and LANGUAGE set to zh_CN. The
    // expected lines are plain key = value text.
    env.insert("SITEWARD_HOME", ProgramDir());
    env.insert("LANGUAGE", "zh_CN");
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SITEWARD_CLI_PATH), {"show", "sample"});
    // Waits at most 30 seconds for the program to finish.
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
    // Only presence is checked, so line order and extra keys do not matter. List keys count from
    // 1, and the whole output is printed on a miss.
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                          << lines.join('\n').toStdString();
}

} // namespace
