#pragma once

// A monitor over a throw-away directory, with what its events reported.
//
// Waiting is on conditions only. A change that must not be reported is
// checked by waiting for it over a window several quiet periods long: a
// monitor that wrongly reports it does so within one quiet period.

#include "platform/dir_watch.h"
#include "platform/dir_watch_thread.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class DirWatchTest : public ::testing::Test
{
protected:
    static constexpr int WaitMs = 10000;
    static constexpr int QuietWindowMs = 6 * TDirWatchThread::QuietMs + 200;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/site");
        ASSERT_TRUE(QDir().mkpath(root));
        watch = MakeWatch();
    }

    std::unique_ptr<TDirWatch> MakeWatch()
    {
        auto w = std::make_unique<TDirWatch>();
        TDirWatch *raw = w.get();
        w->OnChange = [this, raw](TDirWatch *sender) {
            EXPECT_EQ(sender, raw);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ++changes;
        };
        w->OnInvalid = [this, raw](TDirWatch *sender, const QString &reason) {
            EXPECT_EQ(sender, raw);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            invalids << reason;
        };
        w->OnMessage = [this](TDirWatch *, const QString &text) { messages << text; };
        return w;
    }

    // Watches dir and waits until the watch is in place.
    void Start(const QString &dir, TMonitorFilters filters = moFilename, bool subTree = true)
    {
        watch->SetDirectory(dir);
        watch->SetFilters(filters);
        watch->SetSubTree(subTree);
        watch->SetActive(true);
        ASSERT_TRUE(WaitArmed());
    }
    bool WaitArmed() { return QTest::qWaitFor([&] { return watch->Armed(); }, WaitMs); }

    // The next change (or the next count changes) after the current count.
    bool ChangeReported(int more = 1)
    {
        const int target = changes + more;
        return QTest::qWaitFor([&] { return changes >= target; }, WaitMs);
    }
    // Waits for the changes reported so far to be all: none for a while.
    void Settle()
    {
        for (int seen = changes; QTest::qWaitFor([&] { return changes != seen; }, QuietWindowMs);)
            seen = changes;
    }
    // True when no change is reported over the window.
    bool StaysQuiet()
    {
        const int before = changes;
        return !QTest::qWaitFor([&] { return changes != before; }, QuietWindowMs);
    }

    // Waits for done without running the event loop, so nothing the worker
    // hands over is dispatched meanwhile.
    static bool WaitWithoutEvents(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(WaitMs);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(1);
        return done();
    }

    QString Path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    static void Write(const QString &path, const QByteArray &bytes = "x")
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static void MakeDirs(const QString &path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

    QTemporaryDir tmp;
    QString root;
    int changes = 0;
    QStringList invalids;
    QStringList messages;
    std::unique_ptr<TDirWatch> watch;
};
