/*
 * Drives the main site-list window, TForm1, against site files written into the fixture's site
 * folder. It covers listing, reporting, opening, renaming, deleting and editing sites, and also
 * the view cycle, the tray, end-of-run actions, language switching and help links. Site writes a
 * minimal site file that points at a fresh local folder. ScheduledSites adds arming lines and a
 * TShellServices whose clock, dial-connection count and dial callback live in the fixture, so a
 * test can move time, hold a dial open and answer it later. Modal prompts are answered through
 * ModalAnswer or reached through activeModalWidget.
 */
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "main_window/main_window.h"
#include "platform/ini_file.h"
#include "settings/site_info.h"
#include "sync/run/upload_run.h"
#include "transfer_window/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

class MainWindow : public LangTest
{
protected:
    // Writes name.ini with the local folder, a fixed remote folder and host, and uselog=1 only
    // when asked. The local folder defaults to web-name under the test home, is created first and
    // is saved with a trailing slash.
    void Site(const QString &name, const QString &local = QString(), bool uselog = false)
    {
        QDir().mkpath(SiteDir());
        const QString dir = local.isEmpty() ? m_home.path() + "/web-" + name : local;
        QDir().mkpath(dir);
        WriteFile(SiteDir() + name + ".ini", "[options]\nlocaldir=" + dir.toUtf8() + "/\nremotedir=/www/\nhost=127.0.0.1\n"
                                                 + (uselog ? "uselog=1\n" : ""));
    }
    // Records a failure rather than aborting when the child is absent, so callers still receive a
    // null pointer.
    template <typename T> T *Find(QObject &o, const char *name)
    {
        T *child = o.findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Emits aboutToShow by hand because the tests rely on the report menu being filled when it
    // drops down; each entry is its text, with (off) added when it is disabled.
    QStringList ReportEntries(TForm1 &w)
    {
        auto *menu = Find<QMenu>(w, "pmreport");
        Q_EMIT menu->aboutToShow();
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << a->text() + (a->isEnabled() ? "" : " (off)");
        return entries;
    }
};

TEST_F(MainWindow, AnEmptySiteFolderGivesAnEmptyListAndDisabledActions)
{
    // A directory whose name ends in .ini must not be listed as a site.
    QDir().mkpath(SiteDir() + "folder.ini"); // a folder named like a site file
    TForm1 w;
    w.show();
    EXPECT_TRUE(w.SiteNamesInListOrder().isEmpty());
    // With no sites the report menu holds a single disabled none entry.
    EXPECT_EQ(ReportEntries(w), QStringList({Str(STR_NONE) + " (off)"}));
    // Actions that need a selected site are off, while new, time and automatic run stay on.
    for (const char *name : {"actfileopen", "actfiledelete", "actfileproperty"})
        EXPECT_FALSE(Find<QAction>(w, name)->isEnabled()) << name;
    for (const char *name : {"actFilenew", "acttime", "actautorun"})
        EXPECT_TRUE(Find<QAction>(w, name)->isEnabled()) << name;
}

TEST_F(MainWindow, ListsTheSitesSortedAndOffersReportsOfSitesThatLog)
{
    Site("shop", QString(), true);
    Site("blog");
    TForm1 w;
    w.show();
    EXPECT_EQ(w.SiteNamesInListOrder(), QStringList({"blog", "shop"}));
    // Only a site with uselog=1 gets an enabled report entry; blog does not log.
    EXPECT_EQ(ReportEntries(w), QStringList({"blog (off)", "shop"}));
    w.SelectSite("blog");
    EXPECT_TRUE(Find<QAction>(w, "actfileopen")->isEnabled());
}

TEST_F(MainWindow, OpeningAnOpenSiteBringsItsWindowForward)
{
    Site("blog");
    TForm1 w;
    w.show();
    auto *menu = Find<QMenu>(w, "mwindow");
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().first()->isEnabled()); // the "(empty)" placeholder
    Ttransform *first = w.OpenSite("blog");
    // Opening the same site twice returns the first window rather than a second one, and the
    // window menu lists it once.
    Ttransform *second = w.OpenSite("blog");
    EXPECT_EQ(first, second);
    ASSERT_EQ(w.SiteWindows().size(), 1);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "blog");
    first->close();
    // Closing the site window removes it from SiteWindows once events are processed, and the menu
    // falls back to the none entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.SiteWindows().isEmpty(); }, 2000));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), Str(STR_NONE));
}

TEST_F(MainWindow, TheViewButtonCyclesRoundAndTheMenusShowTheView)
{
    TForm1 w;
    w.show();
    EXPECT_EQ(w.ViewStyle(), 0);
    auto *button = Find<QToolButton>(w, "tbnView");
    const char *names[] = {"actviewicon", "actviewsmallicon", "actviewlist", "actviewreport"};
    for (int i = 1; i <= 4; ++i) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        // Four clicks give 1, 2, 3 and then 0; after each click, only the view action matching the
        // style is checked.
        EXPECT_EQ(w.ViewStyle(), i % 4);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(Find<QAction>(w, names[t])->isChecked(), t == i % 4) << i << names[t];
    }
}

TEST_F(MainWindow, RenamingARowRenamesTheSiteUnlessTheNameIsTheSame)
{
    Site("blog");
    TForm1 w;
    w.show();
    auto *view = Find<QTreeView>(w, "sites");
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    ASSERT_NE(model, nullptr);
    // Setting the unchanged name must leave the file alone; a new name renames the .ini file on
    // disk at once.
    model->item(0, 0)->setText("blog");
    EXPECT_TRUE(QFile::exists(SiteDir() + "blog.ini"));
    model->item(0, 0)->setText("journal");
    EXPECT_FALSE(QFile::exists(SiteDir() + "blog.ini"));
    EXPECT_TRUE(QFile::exists(SiteDir() + "journal.ini"));
    // Reloading from disk shows that the rename reached the files and not just the row.
    w.LoadSites();
    EXPECT_EQ(w.SiteNamesInListOrder(), QStringList({"journal"}));
}

TEST_F(MainWindow, PropertiesOfTwoRowsIsRefused)
{
    Site("a");
    Site("b");
    TForm1 w;
    w.show();
    w.SelectSite("a");
    w.SelectSite("b");
    // ModalAnswer presses OK on the message box and keeps its text for the check.
    ModalAnswer answer(PressOk);
    w.actfilepropertyExecute();
    EXPECT_EQ(answer.SeenText(), Str(STR_TOOMANY));
}

TEST_F(MainWindow, MinimisingHidesEveryWindowAndRestoringShowsOnlyTheMain)
{
    Site("blog");
    TForm1 w;
    w.show();
    Ttransform *site = w.OpenSite("blog");
    ASSERT_TRUE(site->isVisible());
    w.MinimizeToTray();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(site->isVisible());
    EXPECT_TRUE(w.TrayIcon().IconVisible());
    // Restoring shows only the main window; site windows hidden by minimising stay hidden, and the
    // tray icon goes away.
    w.RestoreFromTray();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(site->isVisible());
    EXPECT_FALSE(w.TrayIcon().IconVisible());
    // A click on the icon restores as well.
    w.MinimizeToTray();
    w.TrayIcon().HandleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, DeletingASiteClosesItsWindowFirst)
{
    Site("blog");
    Site("shop");
    TForm1 w;
    w.show();
    w.OpenSite("blog");
    w.SelectSite("blog");
    // Only the selected site's file is removed, and that site's open window is closed.
    w.actfiledeleteExecute();
    EXPECT_FALSE(QFile::exists(SiteDir() + "blog.ini"));
    EXPECT_TRUE(QFile::exists(SiteDir() + "shop.ini"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.SiteWindows().isEmpty(); }, 2000));
    EXPECT_EQ(w.SiteNamesInListOrder(), QStringList({"shop"}));
}

TEST_F(MainWindow, TheSettingsMenuFollowsTheFileAndWritesTheOptions)
{
    TForm1 w;
    w.show();
    // Written after the window is built, so dropping the menu down must read the file again for
    // hang-up to show as checked.
    WriteFile(SettingsFile(), "[common]\nautohangup=1\n");
    auto *menu = Find<QMenu>(w, "menuoption");
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(Find<QAction>(w, "moptionhangup")->isChecked());
    EXPECT_FALSE(Find<QAction>(w, "moptionquit")->isChecked());
    // Triggering quit writes the options back; autohangup stays set from the file, so the whole
    // set is saved and not only the changed flag.
    Find<QAction>(w, "moptionquit")->trigger();
    TSiteInfo settings;
    settings.LoadCommon();
    EXPECT_TRUE(settings.autoclose);
    EXPECT_TRUE(settings.autohangup);
    EXPECT_FALSE(settings.autoshutdown);
}

TEST_F(MainWindow, QuitAloneClosesTheProgramWithALogLine)
{
    WriteFile(SettingsFile(), "[common]\nautoclose=1\n");
    TForm1 w;
    w.show();
    // With only autoclose set, CheckFinished closes the main window and writes the close text to
    // the log.
    w.CheckFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
    QFile log(LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(Str(STR_CLOSE)));
}

TEST_F(MainWindow, HangUpWithoutAConnectionDoesNothingAtAll)
{
    WriteFile(SettingsFile(), "[common]\nautohangup=1\nautoclose=1\nautoshutdown=1\n");
    TForm1 w;
    w.show();
    // With no dial-up connection active the test expects no countdown and no log at all, even with
    // close and shutdown also set.
    w.CheckFinished();
    QTest::qWait(50);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Countdown(), nullptr);
    EXPECT_FALSE(QFile::exists(LogFile()));

    // With a dial-up connection up, only the hang-up countdown shows.
    TShellServices services;
    // One active dial connection makes the countdown appear in hang-up mode, although close and
    // shutdown are set too.
    services.activeDialConnections = [] { return 1; };
    TForm1 dialled(services);
    dialled.show();
    dialled.CheckFinished();
    ASSERT_NE(dialled.Countdown(), nullptr);
    EXPECT_EQ(dialled.Countdown()->FinishMode(), TFinishedForm::HangUp);
}

TEST_F(MainWindow, ALanguageSwitchTranslatesAnOpenTransferWindow)
{
    Site("blog");
    TForm1 w;
    w.show();
    Ttransform *site = w.OpenSite("blog");
    auto *connect = site->findChild<QAction *>("actconnect");
    ASSERT_NE(connect, nullptr);
    const QString before = connect->text();
    // The switch must reach the actions of the already open transfer window, whose text then
    // matches the English file's transfer_form entry.
    ASSERT_TRUE(SwitchLanguage(ShippedEnglish(), "English"));
    w.ApplyLanguage();
    EXPECT_NE(connect->text(), before);
    EXPECT_EQ(connect->text(), TIniFile(ShippedEnglish()).ReadString("transfer_form", "menu_file_connect", ""));
    EXPECT_EQ(Find<QMenu>(w, "menufile")->title(), "&File");
}

} // namespace

namespace {

class ScheduledSites : public MainWindow
{
protected:
    // Appends the arming lines to the file Site wrote, which ends in a newline.
    void Arm(const QString &name, const char *begintime)
    {
        Site(name);
        QFile f(SiteDir() + name + ".ini");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray("autoupload=1\nbegintime=") + begintime + "\n");
    }
    // A site that has been started is expected to come back disarmed.
    static bool Armed(const QString &name)
    {
        TSiteInfo s;
        s.LoadSchedule(name);
        return s.autoupload;
    }
    // The clock the window reads; tests move it to simulate ticks in later minutes.
    QTime now{7, 5};
    int dials = 0;
    int active = 0;
    std::function<void(bool)> pendingDial;
    TShellServices Services(bool answerAtOnce)
    {
        TShellServices s;
        s.clock = [this] { return now; };
        s.activeDialConnections = [this] { return active; };
        // Counts each dial. With answerAtOnce the connection comes up and done runs inside the
        // call; otherwise done is kept in pendingDial for the test to call later with the result.
        s.dial = [this, answerAtOnce](QWidget *, std::function<void(bool)> done) {
            ++dials;
            if (answerAtOnce) {
                active = 1;
                done(true);
            } else {
                pendingDial = std::move(done);
            }
        };
        return s;
    }
};

TEST_F(ScheduledSites, TwoSitesOfOneMinuteStartInOneTickInListOrderWithOneDial)
{
    WriteFile(SettingsFile(), "[common]\nusedial=1\nentry=Mobile\n");
    // Two sites are due in the current minute and one in the next, with the clock at 07:05.
    Arm("shop", "07:05");
    Arm("blog", "07:05");
    Arm("docs", "07:06");
    TForm1 w(Services(true));
    w.show();
    w.RunDueSites();
    QStringList opened;
    for (Ttransform *t : w.SiteWindows())
        opened << t->SiteName();
    // Sites open in list order, which is sorted by name rather than by the order the files were
    // written.
    EXPECT_EQ(opened, QStringList({"blog", "shop"}));
    EXPECT_EQ(dials, 1); // the second site finds the connection up
    EXPECT_FALSE(Armed("blog"));
    EXPECT_FALSE(Armed("shop"));
    EXPECT_TRUE(Armed("docs"));
    // Runs started by the schedule are unattended.
    for (Ttransform *t : w.SiteWindows())
        EXPECT_TRUE(t->Run().Unattended()) << t->SiteName().toStdString();
}

TEST_F(ScheduledSites, AMinuteThatPassesWhileDiallingIsNotStartedLater)
{
    WriteFile(SettingsFile(), "[common]\nusedial=1\nentry=Mobile\n");
    Arm("blog", "07:05");
    Arm("docs", "07:06");
    TForm1 w(Services(false));
    w.show();
    w.RunDueSites();
    ASSERT_TRUE(pendingDial);
    // The clock moves on while the dial is still pending.
    now = QTime(7, 6);
    w.RunDueSites(); // a tick while the dial window is up starts nothing
    EXPECT_EQ(dials, 1);
    now = QTime(7, 7);
    active = 1;
    // Answering at 07:07 starts only blog, because docs' minute passed during the dial and the
    // tick that follows does not catch it up.
    pendingDial(true);
    ASSERT_EQ(w.SiteWindows().size(), 1);
    EXPECT_EQ(w.SiteWindows().first()->SiteName(), "blog");
    w.RunDueSites();
    EXPECT_EQ(w.SiteWindows().size(), 1);
    EXPECT_TRUE(Armed("docs")); // its minute is gone; it runs tomorrow
}

TEST_F(ScheduledSites, ACancelledDialStopsTheWalkAndKeepsTheSitesArmed)
{
    WriteFile(SettingsFile(), "[common]\nusedial=1\nentry=Mobile\n");
    Arm("blog", "07:05");
    Arm("shop", "07:05");
    TForm1 w(Services(false));
    w.show();
    w.RunDueSites();
    ASSERT_TRUE(pendingDial);
    // A failed dial opens no window, leaves both sites armed and makes no second attempt.
    pendingDial(false);
    EXPECT_TRUE(w.SiteWindows().isEmpty());
    EXPECT_TRUE(Armed("blog"));
    EXPECT_TRUE(Armed("shop"));
    EXPECT_EQ(dials, 1);
}

TEST_F(ScheduledSites, AutomaticUploadStartsEveryArmedSiteWhateverItsTime)
{
    WriteFile(SettingsFile(), "[common]\nusedial=0\n");
    Arm("blog", "01:00");
    Arm("shop", "23:00");
    Site("docs");
    TForm1 w(Services(true));
    w.show();
    // Automatic run ignores begin times and starts every armed site; docs is not armed and is
    // skipped.
    w.findChild<QAction *>("actautorun")->trigger();
    EXPECT_EQ(w.SiteWindows().size(), 2);
    EXPECT_EQ(dials, 0); // usedial is off: the local network is there
}

} // namespace

namespace {

TEST_F(MainWindow, ANewSiteMadeInTheSiteDialogJoinsTheList)
{
    TForm1 w;
    w.show();
    const QString local = m_home.path() + "/www";
    QDir().mkpath(local);
    // The site dialog is still open as the active modal widget when this returns, so its fields
    // can be filled.
    w.actFilenewExecute();
    QWidget *dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto set = [&](const char *name, const QString &text) {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    set("ename", "brand new");
    set("ehost", "ftp.example.org");
    set("elocaldir", local);
    // The list is polled because it is checked only after the dialog's OK has been processed.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnok")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.SiteNamesInListOrder().contains("brand new"); }, 2000));
    // The site name, space included, becomes the file name.
    EXPECT_TRUE(QFile::exists(SiteDir() + "brand new.ini"));
}

// Receives file URLs instead of the desktop, so the test can see which documents the help actions
// open.
class DocumentCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

TEST_F(MainWindow, TheHelpEntriesOpenTheShippedDocuments)
{
    DocumentCatcher catcher;
    // The handler is removed before the assertions, so a failed check does not leave it registered
    // for later tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    TForm1 w;
    w.findChild<QAction *>("mhelphomepage")->trigger();
    w.findChild<QAction *>("mhelpmail")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 2);
    // The home-page entry opens README.md and the mail entry opens a folder, and both must exist
    // on disk.
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith("README.md"));
    EXPECT_TRUE(QFileInfo(catcher.urls[1].toLocalFile()).isDir());
    for (const QUrl &url : catcher.urls)
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toString().toStdString();
}

} // namespace

#include "main_window_test.moc"

namespace {

TEST_F(MainWindow, PropertiesSavedInTheDialogRefreshTheRow)
{
    Site("blog");
    TForm1 w;
    w.show();
    w.SelectSite("blog");
    w.actfilepropertyExecute();
    QWidget *dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto *remote = dialog->findChild<QLineEdit *>(QStringLiteral("eremotedir"));
    ASSERT_NE(remote, nullptr);
    remote->selectAll();
    QTest::keyClicks(remote, "/htdocs/blog");
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnok")), Qt::LeftButton);
    auto *model = qobject_cast<QStandardItemModel *>(Find<QTreeView>(w, "sites")->model());
    ASSERT_NE(model, nullptr);
    // The remote folder column shows the new value with a trailing slash added, and the selection
    // stays on the site.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->item(0, 2)->text() == "/htdocs/blog/"; }, 2000))
        << model->item(0, 2)->text().toStdString();
    EXPECT_EQ(w.SelectedSites(), QStringList({"blog"}));
}

TEST_F(MainWindow, TheReportDropDownOpensASitesReport)
{
    Site("blog", QString(), true);
    // One record in the report file, so the viewer should show one row.
    WriteFile(SiteDir() + "blog.rpt", "1,upload,2026/12/13 10:00:00,2026/12/13 10:00:01,/l/a.htm,/r/a.htm,226 ok,\r\n");
    TForm1 w;
    w.show();
    ReportEntries(w); // drops the menu down once: the entries are made
    QAction *entry = nullptr;
    for (QAction *a : Find<QMenu>(w, "pmreport")->actions())
        if (a->text() == "blog")
            entry = a;
    ASSERT_NE(entry, nullptr);
    QString caption;
    int rows = -1;
    // Runs when the report viewer appears modally: it records the title and the row count of its
    // lv list, then closes the viewer so trigger returns.
    ModalAnswer answer([&](QWidget *viewer) {
        caption = viewer->windowTitle();
        if (auto *list = viewer->findChild<QAbstractItemView *>(QStringLiteral("lv")))
            rows = list->model()->rowCount();
        viewer->close();
    });
    entry->trigger();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(caption, Str(STR_REPORT) + " [blog]");
    EXPECT_EQ(rows, 1);
}

TEST_F(MainWindow, ARenameOntoAnotherSiteIsRefusedAndTheRowKeepsItsName)
{
    Site("blog");
    Site("shop");
    TForm1 w;
    w.show();
    auto *model = qobject_cast<QStandardItemModel *>(Find<QTreeView>(w, "sites")->model());
    ASSERT_NE(model, nullptr);
    ModalAnswer answer(PressOk);
    model->item(0, 0)->setText("shop"); // blog -> shop, which exists
    // The refusal shows a message, the file stays and the row reverts to its old name.
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(QFile::exists(SiteDir() + "blog.ini"));
    EXPECT_EQ(model->item(0, 0)->text(), "blog");
}

} // namespace

namespace {

TEST_F(ScheduledSites, ADueSiteWhoseIdleWindowIsOpenRunsInThatWindow)
{
    WriteFile(SettingsFile(), "[common]\nusedial=0\n");
    Arm("blog", "07:05");
    TForm1 w(Services(true));
    w.show();
    // An idle window for the due site is already open and is not unattended.
    Ttransform *open = w.OpenSite("blog");
    ASSERT_FALSE(open->Run().Unattended());
    // The due run reuses that window instead of opening another, makes it unattended and disarms
    // the site.
    w.RunDueSites();
    ASSERT_EQ(w.SiteWindows().size(), 1);
    EXPECT_EQ(w.SiteWindows().first(), open);
    EXPECT_TRUE(open->Run().Unattended());
    EXPECT_FALSE(Armed("blog"));
}

} // namespace
