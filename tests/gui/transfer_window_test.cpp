// The transfer window without a server: what it shows when it opens, the
// status bar's hints, the active tree, the queue's popup and the hooks to
// other windows.

#include "transfer_window/transfer_window.h"

#include "lang/lang_fixture.h"
#include "platform/program_paths.h"
#include "platform/version.h"
#include "settings/site_info.h"
#include "support/qt_printers.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

// Sets up the site "sample" with no server. Its local folder holds index.htm (14 bytes) and
// img/logo.gif (2048 bytes), and a saved queue holds two jobs.
class TransferWindow : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
        web = m_web.path() + u'/';
        Write(web + QStringLiteral("index.htm"), "<html></html>\n");
        Write(web + QStringLiteral("img/logo.gif"), QByteArray(2048, 'g'));
        TSiteInfo site;
        site.name = QStringLiteral("sample");
        site.host = QStringLiteral("127.0.0.1");
        site.user = QStringLiteral("webmaster");
        site.localdir = web;
        site.remotedir = QStringLiteral("/www/");
        ASSERT_TRUE(site.Save());
        // The queue file has one CRLF-terminated line per job: a number, two numeric fields, the
        // name, size, percent, local path and remote path. The second job stands at 40%.
        Write(site.LstFileName(), "1=0,10,logo.gif,2048,0%," + web.toUtf8() + "img/logo.gif,/www/img/logo.gif\r\n"
                                  "2=9,7,index.htm,14,40%," + web.toUtf8() + "index.htm,/www/index.htm\r\n");
    }

    void TearDown() override
    {
        window.reset();
        LangTest::TearDown();
    }

    // Creates missing parent folders first, and fails the test if the file cannot be opened.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Hooks are fixed when the window is built, so tests that need them pass them here.
    void Open(TTransferHooks hooks = {})
    {
        window = std::make_unique<Ttransform>(QStringLiteral("sample"), std::move(hooks));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The local tree and the list are read by a worker.
        ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    }

    // Looks up a child by objectName and records a non-fatal failure when none is found, returning
    // nullptr.
    template <typename T>
    T *Find(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir m_web;
    QString web;
    std::unique_ptr<Ttransform> window;
};

TEST_F(TransferWindow, OpensOnTheSiteWithItsSavedQueue)
{
    Open();
    EXPECT_EQ(window->windowTitle(), QString::fromLatin1(VersionBanner) + QStringLiteral(" - [sample]"));
    EXPECT_EQ(Find<QLabel>("pllocal")->text(), Str(STR_LOCALDIR) + web);
    EXPECT_EQ(Find<QLabel>("plremote")->text(), Str(STR_REMOTEDIR) + QStringLiteral("/www/"));
    EXPECT_EQ(Find<QLabel>("statustext")->text(), Str(STR_READY));
    // The pending panel counts both saved jobs: 2048 + 14 = 2062 bytes.
    EXPECT_EQ(Find<QLabel>("pendingtext")->text(), PendingText(TPendingCount{2, 2048 + 14}));
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    // A freshly opened window has the buttons ButtonsFor gives for Disconnected from an
    // all-default set.
    EXPECT_EQ(window->Buttons(), ButtonsFor(TButtonState::Disconnected, {}));

    // The toolbar's commands in their order; compare down is there, hidden.
    QStringList toolbar;
    for (QAction *a : Find<QToolBar>("ToolBar1")->actions())
        toolbar << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    // Only the first 11 toolbar entries are pinned, with the separator written as "|".
    EXPECT_EQ(toolbar.mid(0, 11), QStringList({"actconnect", "actabort", "actdisconnect", "actcompareup",
                                               "actcomparedown", "actupload", "|", "actsiteman", "actclearlog",
                                               "actsitemap", "actreport"}));
    QAction *compareDown = Find<QAction>("actcomparedown");
    EXPECT_FALSE(compareDown->isVisible());
    EXPECT_FALSE(compareDown->isEnabled());
    EXPECT_EQ(compareDown->text(), QStringLiteral("下载比较"));

    QTableView *queue = Find<QTableView>("uplist");
    ASSERT_EQ(queue->model()->rowCount(), 2);
    // The seven columns of logo.gif's row as loaded from the queue file. The fifth column is
    // empty.
    const QStringList row0{"logo.gif", "2048", "0", "0%", "", web + "img/logo.gif", "/www/img/logo.gif"};
    QStringList shown;
    for (int column = 0; column < queue->model()->columnCount(); ++column)
        shown << queue->model()->index(0, column).data().toString();
    EXPECT_EQ(shown, row0);
    EXPECT_EQ(queue->model()->index(1, 3).data().toString(), QStringLiteral("40%"));
    // The size column is aligned to the right.
    EXPECT_EQ(queue->model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    // Rows carry their kind and state as a picture.
    EXPECT_FALSE(queue->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // Both trees show pictures; the local one has the site's files.
    auto *tree = Find<QTreeView>("LocalTree");
    // The local tree's top level holds the img folder and index.htm.
    ASSERT_EQ(tree->model()->rowCount(), 2);
    EXPECT_FALSE(tree->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(TransferWindow, AMenuHintTakesTheWholeStatusBarUntilItIsEmpty)
{
    Open();
    auto *status = Find<QLabel>("statustext");
    QStatusTipEvent hint(QStringLiteral("Connect to the host"));
    // A status tip with text is shown as a status bar message, and the status label is hidden
    // while it is up.
    QApplication::sendEvent(window.get(), &hint);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Connect to the host"));
    EXPECT_FALSE(status->isVisible());
    // An empty tip clears the message and brings the label back with the text it had.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(window.get(), &none);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), Str(STR_READY));

    // A status text also ends a hint.
    QApplication::sendEvent(window.get(), &hint);
    // SetStatus also ends a hint that is showing, so the label is visible at once with the new
    // text.
    window->SetStatus(QStringLiteral("working"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("working"));
}

TEST_F(TransferWindow, ThePressedTreeIsActiveAndTakesExpandAll)
{
    Open();
    auto *localHeader = Find<QLabel>("pllocal");
    auto *remoteHeader = Find<QLabel>("plremote");
    // The active tree's header is teal with white text, the other one's is not, and the local tree
    // starts active.
    const QColor teal(0x00, 0x80, 0x80);
    EXPECT_EQ(localHeader->palette().color(QPalette::Window), teal);
    EXPECT_EQ(localHeader->palette().color(QPalette::WindowText), QColor(Qt::white));

    auto *remote = Find<QTreeView>("RemoteTree");
    // A click in the remote viewport makes the remote tree active.
    QTest::mouseClick(remote->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->LocalTreeActive());
    EXPECT_EQ(remoteHeader->palette().color(QPalette::Window), teal);
    EXPECT_NE(localHeader->palette().color(QPalette::Window), teal);
    EXPECT_EQ(localHeader->palette().color(QPalette::WindowText), QColor(Qt::black));

    // A click on a tree's header label also makes that tree active.
    QTest::mouseClick(localHeader, Qt::LeftButton);
    EXPECT_TRUE(window->LocalTreeActive());

    auto *local = Find<QTreeView>("LocalTree");
    const QModelIndex img = local->model()->index(0, 0);
    ASSERT_EQ(img.data().toString(), QStringLiteral("img"));
    // Expand and collapse act on the active tree, which here is the local one.
    Find<QAction>("menuexpand")->trigger();
    EXPECT_TRUE(local->isExpanded(img));
    Find<QAction>("menucollapse")->trigger();
    EXPECT_FALSE(local->isExpanded(img));
}

TEST_F(TransferWindow, TheQueuePopupActsOnTheSelectedRows)
{
    std::optional<std::pair<QString, QString>> edited;
    TTransferHooks hooks;
    // The hook gets the job's paths and a done callback. Calling done at once with a new remote
    // path changes the job before the trigger returns.
    hooks.EditJobPaths = [&edited](QWidget *, int, const QString &localPath, const QString &remotePath, TPathsEdited done) {
        edited = {localPath, remotePath};
        done(localPath, QStringLiteral("/www/images/logo.gif"));
    };
    Open(hooks);
    auto *queue = Find<QTableView>("uplist");
    auto *menu = Find<QMenu>("PopupMenu3");
    // Each check pops the menu up before reading the action's state, then hides it again.
    const auto enabled = [&](const char *item) {
        menu->popup(QPoint(0, 0));
        const bool on = menu->findChild<QAction *>(QLatin1String(item))->isEnabled();
        menu->hide();
        return on;
    };
    queue->clearSelection();
    // With nothing selected, the row commands are off and select-all stays on.
    EXPECT_FALSE(enabled("pmsetsuccess"));
    EXPECT_TRUE(enabled("pmselectall"));
    EXPECT_FALSE(enabled("pmsetupmodi"));

    Find<QAction>("pmselectall")->trigger();
    EXPECT_EQ(queue->selectionModel()->selectedRows().size(), 2);
    EXPECT_FALSE(enabled("pmsetupmodi")) << "edit takes exactly one row";
    // pmASCII sets JobPutAscii on every selected job.
    Find<QAction>("pmASCII")->trigger();
    EXPECT_EQ(window->Run().Jobs().At(0)->Kind, JobPutAscii);
    EXPECT_EQ(window->Run().Jobs().At(1)->Kind, JobPutAscii);

    queue->selectRow(0);
    ASSERT_TRUE(enabled("pmsetupmodi"));
    Find<QAction>("pmsetupmodi")->trigger();
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->second, QStringLiteral("/www/img/logo.gif"));
    EXPECT_EQ(window->Run().Jobs().At(0)->RemotePath(), QStringLiteral("/www/images/logo.gif"));

    // Marking row 0 done shows it at 100% and takes it out of the pending count, leaving one job
    // of 14 bytes.
    Find<QAction>("pmsetsuccess")->trigger();
    EXPECT_EQ(window->Run().Jobs().At(0)->State, JobDone);
    EXPECT_EQ(queue->model()->index(0, 3).data().toString(), QStringLiteral("100%"));
    EXPECT_EQ(Find<QLabel>("pendingtext")->text(), PendingText(TPendingCount{1, 14}));

    // pmdelsuccess removes the done job and leaves one row. pmdelete then removes the selected row
    // and empties the pending text.
    Find<QAction>("pmdelsuccess")->trigger();
    ASSERT_EQ(queue->model()->rowCount(), 1);
    queue->selectRow(0);
    Find<QAction>("pmdelete")->trigger();
    EXPECT_EQ(queue->model()->rowCount(), 0);
    EXPECT_TRUE(Find<QLabel>("pendingtext")->text().isEmpty());
}

TEST_F(TransferWindow, OtherWindowsAreReachedThroughTheHooks)
{
    QStringList calls;
    QList<bool> monitors;
    TTransferHooks hooks;
    hooks.ShowSiteList = [&calls](QWidget *) { calls << QStringLiteral("sitelist"); };
    hooks.ShowReport = [&calls](const QString &file, const QString &title) { calls << file << title; };
    hooks.Closed = [&calls](QWidget *) { calls << QStringLiteral("closed"); };
    // The Monitors hook reports each start or stop of watching. When watching starts, the local
    // path is the site's folder and the mirror path is empty.
    hooks.Monitors = [&monitors, this](bool on, const QString &localPath, const QString &mirror) {
        monitors << on;
        if (on) {
            EXPECT_EQ(localPath.toStdString(), web.toStdString());
            EXPECT_TRUE(mirror.isEmpty());
        }
    };
    Open(hooks);
    ASSERT_FALSE(monitors.isEmpty());
    EXPECT_TRUE(monitors.last()) << "watching once the window is open";

    Find<QAction>("actsitemap")->trigger();
    Find<QAction>("actreport")->trigger();
    TSiteInfo site;
    site.Load(QStringLiteral("sample"));
    // There are three entries: the site list, then the report hook, which adds two (its file and
    // its title).
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], QStringLiteral("sitelist"));
    // The report gets the site's report file and a title made of the report text plus " [sample]".
    EXPECT_EQ(calls[1], site.RptFileName());
    EXPECT_EQ(calls[2], Str(STR_REPORT) + QStringLiteral(" [sample]"));

    // A line added to the run's messages shows in the pane, and clear log empties both the pane
    // and the run's list.
    window->Run().Messages().AddMessageLine(QStringLiteral("a line"));
    EXPECT_FALSE(Find<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
    Find<QAction>("actclearlog")->trigger();
    EXPECT_TRUE(Find<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
    EXPECT_TRUE(window->Run().Messages().Lines().isEmpty());

    // Closing with no session calls the Closed hook at once. The stop of watching is checked only
    // after the window object is destroyed.
    window->close();
    EXPECT_EQ(calls.last(), QStringLiteral("closed"));
    window.reset();
    EXPECT_FALSE(monitors.last()) << "the window stops watching when it goes";
}

TEST_F(TransferWindow, RestingOnAnEntryShowsItsInformationAfterADelay)
{
    QList<TFileInfoText> shown;
    QList<QPoint> where;
    int hidden = 0;
    TTransferHooks hooks;
    hooks.ShowFileInfo = [&](QWidget *, const TFileInfoText &info, const QPoint &pos) {
        shown << info;
        where << pos;
    };
    hooks.HideFileInfo = [&hidden](QWidget *) { ++hidden; };
    Open(hooks);
    auto *tree = Find<QTreeView>("LocalTree");
    // Row 1 of the local tree is index.htm, 14 bytes.
    const QModelIndex index = tree->model()->index(1, 0);
    ASSERT_EQ(index.data().toString(), QStringLiteral("index.htm"));
    const QPoint on = tree->visualRect(index).center();
    QTest::mouseMove(tree->viewport(), on);
    // At 100 ms nothing is shown yet, and the information must then arrive within two seconds.
    QTest::qWait(100);
    EXPECT_TRUE(shown.isEmpty()) << "not before the delay";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000));
    EXPECT_EQ(shown[0].Name, QStringLiteral("index.htm"));
    EXPECT_EQ(shown[0].Size, 14);
    EXPECT_EQ(shown[0].DirPath, web);
    EXPECT_FALSE(shown[0].IsDirectory);
    // The information is placed 10 pixels right of and below the pointer, in global coordinates.
    EXPECT_EQ(where[0], tree->viewport()->mapToGlobal(on) + QPoint(10, 10));

    // Moving within the same entry does not start again; moving off hides.
    QTest::mouseMove(tree->viewport(), on + QPoint(1, 0));
    // 600 ms after a one-pixel move within the same entry, it has still been shown only once.
    QTest::qWait(600);
    EXPECT_EQ(shown.size(), 1);
    const int before = hidden;
    // Moving to a point near the bottom-left of the viewport, off the entry, must hide the
    // information at least once more.
    QTest::mouseMove(tree->viewport(), QPoint(5, tree->viewport()->height() - 5));
    EXPECT_GT(hidden, before);
}

} // namespace
