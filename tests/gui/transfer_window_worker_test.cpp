// The transfer window while a worker reads the disk or compares: closing it
// then is safe, abort stops the worker and leaves everything as it was, and
// a directory change that arrives meanwhile is applied afterwards.

#include "transfer_window/transfer_window.h"

#include "gui/support/sample_site.h"
#include "lang/lang_fixture.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/qt_printers.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

namespace {

class TransferWindowWorker : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
        web = m_web.path() + u'/';
        // Big enough that the scan and the compare are still under way when
        // the test acts (delivery needs the event loop in any case).
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 50; ++f)
                ASSERT_TRUE(WriteSample(QStringLiteral("%1d%2/f%3.htm").arg(web).arg(d).arg(f), QByteArray(f, 'x')));
        TSiteInfo site;
        site.name = QStringLiteral("worker");
        site.host = QStringLiteral("127.0.0.1");
        site.user = QStringLiteral("webmaster");
        site.localdir = web;
        site.remotedir = QStringLiteral("/www/");
        site.comparetype = 1;
        ASSERT_TRUE(site.Save());
        for (const char *ext : {".lst", ".ldr", ".rdr"})
            QFile::remove(SiteDir() + site.name + QLatin1String(ext));
        ASSERT_TRUE(WriteSample(site.LstFileName(), "1=9,7,f1.htm,1,40%," + web.toUtf8() + "d0/f1.htm,/www/d0/f1.htm\r\n"));
    }

    void TearDown() override
    {
        window.reset();
        // Workers of closed windows finish before the next test's files.
        QThreadPool::globalInstance()->waitForDone();
        LangTest::TearDown();
    }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void Open()
    {
        window = std::make_unique<Ttransform>(QStringLiteral("worker"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QAction *Action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    QTemporaryDir m_web;
    QString web;
    std::unique_ptr<Ttransform> window;
};

} // namespace

TEST_F(TransferWindowWorker, TheTreeArrivesWithoutHoldingUpTheWindowAndAbortIsOfferedMeanwhile)
{
    // The window is there before the disk is read (the scan is handed to it
    // by the event loop); it shows and the scan comes to it.
    window = std::make_unique<Ttransform>(QStringLiteral("worker"));
    EXPECT_TRUE(window->Run().Busy());
    EXPECT_TRUE(Action("actabort")->isEnabled());
    EXPECT_FALSE(Action("actsiteman")->isEnabled());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    EXPECT_FALSE(Action("actabort")->isEnabled());
    EXPECT_TRUE(Action("actsiteman")->isEnabled());
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("LocalTree"));
    EXPECT_EQ(tree->model()->rowCount(), 20);
    ASSERT_EQ(window->Run().Jobs().Count(), 1);
    EXPECT_NE(window->Run().Jobs().At(0)->LocalNode.get(), nullptr);
}

TEST_F(TransferWindowWorker, AWindowClosedDuringItsScanOrItsCompareGoesQuietly)
{
    for (int round = 0; round < 2; ++round) {
        // The result of a worker reaches the window only through the event
        // loop: until then the window is busy, whatever the worker's pace.
        window = std::make_unique<Ttransform>(QStringLiteral("worker"));
        if (round == 1) {
            ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
            window->show();
            window->Run().CompareUpInBackground();
        }
        ASSERT_TRUE(window->Run().Busy());
        window->close();
        window.reset();
        QTest::qWait(50);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(TransferWindowWorker, AbortDuringACompareLeavesTheListAndTheWindowUsable)
{
    Open();
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    const QByteArray listBefore = Read(window->Run().Site().LstFileName());
    window->Run().CompareUpInBackground();
    ASSERT_TRUE(window->Run().Busy());
    EXPECT_FALSE(Action("actcompareup")->isEnabled());
    ASSERT_TRUE(Action("actabort")->isEnabled());
    Action("actabort")->trigger();
    EXPECT_FALSE(window->Run().Busy());
    QTest::qWait(50);
    EXPECT_FALSE(window->Run().Compared());
    ASSERT_EQ(window->Run().Jobs().Count(), 1);
    EXPECT_EQ(Read(window->Run().Site().LstFileName()), listBefore);
    EXPECT_FALSE(QFile::exists(window->Run().Site().LdrFileName()));
    // Usable again: the site dialog and a new compare.
    EXPECT_TRUE(Action("actsiteman")->isEnabled());
    EXPECT_FALSE(Action("actabort")->isEnabled());
    window->Run().CompareUpInBackground();
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    EXPECT_TRUE(window->Run().Compared());
    EXPECT_EQ(window->Run().Jobs().Count(), 20 * 50 + 20);
}

TEST_F(TransferWindowWorker, ADirectoryChangeDuringACompareIsAppliedAfterIt)
{
    Open();
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    window->Run().CompareUpInBackground();
    ASSERT_TRUE(WriteSample(web + QStringLiteral("late.htm"), "late"));
    window->LocalDirectoryChanged();
    EXPECT_EQ(window->Run().LocalTree().RootCount(), 20); // not before the compare is over
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy() && window->Run().LocalTree().RootCount() == 21; }, 15000));
    // The comparison came first and is void now: the window says so.
    EXPECT_FALSE(window->Run().Compared());
    EXPECT_TRUE(waitUntil([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("infobox") && w->isVisible())
                return true;
        return false;
    }));
}
