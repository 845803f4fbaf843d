#include "platform/poll_event_dispatcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

// The command line's own event loop, driven the way Qt drives any loop: a
// thread runs it, and timers, socket notifiers and posted calls are what
// Qt's classes make of them.

namespace {

// Runs scenario in a thread of its own on the poll loop and waits for it.
// The scenario runs its own event loop; a guard ends it after ten seconds.
void onPollLoop(const std::function<void(QEventLoop &)> &scenario)
{
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
            ADD_FAILURE() << "the scenario did not end";
            loop.quit();
        });
        guard.start(10000);
        scenario(loop);
    }));
    thread->setEventDispatcher(new TPollEventDispatcher);
    thread->start();
    ASSERT_TRUE(thread->wait(20000));
}

struct SocketPair
{
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

} // namespace

TEST(PollEventDispatcher, PostedCallsRunInOrderAndAPostFromAnotherThreadWakesTheLoop)
{
    std::vector<std::string> events;
    QObject *receiver = nullptr;
    std::atomic<bool> ready{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QObject local;
        receiver = &local;
        QEventLoop loop;
        QMetaObject::invokeMethod(&local, [&] { events.push_back("a"); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&local, [&] {
            events.push_back("b");
            // Posted while posted calls run: next turn, after the loop had
            // a chance to wait (it must not, since this one is pending).
            QMetaObject::invokeMethod(&local, [&] { events.push_back("c"); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&local, [&] { ready = true; }, Qt::QueuedConnection);
        QObject::connect(&local, &QObject::objectNameChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Should nothing wake the loop, this ends it all the same.
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        receiver = nullptr;
    }));
    thread->setEventDispatcher(new TPollEventDispatcher);
    thread->start();
    while (!ready)
        QThread::msleep(5);
    QThread::msleep(50); // the loop is waiting now
    // From this thread: only the eventfd can wake the loop.
    QMetaObject::invokeMethod(receiver, [&] {
        events.push_back("from outside");
        receiver->setObjectName(QStringLiteral("done"));
    }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_LT(clock.elapsed(), 2000) << "a post from another thread must wake the waiting loop";
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "c", "from outside"}));
}

TEST(PollEventDispatcher, TimersFireInTheirOrderAndStopWhenKilled)
{
    onPollLoop([](QEventLoop &loop) {
        std::vector<std::string> fired;
        QTimer late, early, repeating;
        late.setSingleShot(true);
        early.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, [&] { fired.push_back("late"); });
        QObject::connect(&early, &QTimer::timeout, [&] { fired.push_back("early"); });
        int repeats = 0;
        QObject::connect(&repeating, &QTimer::timeout, [&] {
            fired.push_back("repeat");
            if (++repeats == 3)
                repeating.stop(); // killed from its own handler
        });
        QElapsedTimer clock;
        clock.start();
        qint64 lateAt = 0;
        QObject::connect(&late, &QTimer::timeout, [&] { lateAt = clock.elapsed(); });
        late.start(150);
        early.start(40);
        repeating.start(5);
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_GE(lateAt, 150) << "a timer never fires before its time";
        EXPECT_EQ(repeats, 3);
        EXPECT_EQ(std::count(fired.begin(), fired.end(), "repeat"), 3);
        ASSERT_EQ(fired.size(), 5u);
        EXPECT_EQ(fired[4], "late") << "the earlier timer fires first";
        EXPECT_FALSE(repeating.isActive());
    });
}

TEST(PollEventDispatcher, AZeroTimerFiresEveryTurnWithoutStarvingPostedCalls)
{
    onPollLoop([](QEventLoop &loop) {
        QObject context;
        QTimer zero;
        int ticks = 0;
        QObject::connect(&zero, &QTimer::timeout, [&] { ++ticks; });
        zero.start(0);
        int posted = 0;
        std::function<void()> again;
        again = [&] {
            if (++posted < 20)
                QMetaObject::invokeMethod(&context, again, Qt::QueuedConnection);
            else
                loop.quit();
        };
        QMetaObject::invokeMethod(&context, again, Qt::QueuedConnection);
        loop.exec();
        EXPECT_EQ(posted, 20);
        EXPECT_GE(ticks, 10) << "the zero timer fires on the turns in between";
        EXPECT_EQ(QAbstractEventDispatcher::instance()->registeredTimers(&zero).size(), 1);
        EXPECT_EQ(QAbstractEventDispatcher::instance()->remainingTime(zero.timerId()), 0);
    });
}

TEST(PollEventDispatcher, SocketNotifiersAreLevelTriggeredAndSkippedOnceDisabled)
{
    onPollLoop([](QEventLoop &loop) {
        SocketPair pair;
        ASSERT_GE(pair.fd[0], 0);
        QSocketNotifier readable(pair.fd[0], QSocketNotifier::Read);
        QSocketNotifier writable(pair.fd[1], QSocketNotifier::Write);
        std::vector<std::string> events;
        int reads = 0;
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            events.push_back("read");
            // Takes one byte a time: the rest must be told again.
            char c;
            if (::read(pair.fd[0], &c, 1) == 1 && ++reads == 3)
                loop.quit();
        });
        QObject::connect(&writable, &QSocketNotifier::activated, [&] {
            events.push_back("write");
            writable.setEnabled(false);
            ASSERT_EQ(::write(pair.fd[1], "xyz", 3), 3);
        });
        loop.exec();
        EXPECT_EQ(events, (std::vector<std::string>{"write", "read", "read", "read"}));

        // Both ready in one turn; the first handler disables the second.
        ASSERT_EQ(::write(pair.fd[1], "q", 1), 1);
        ASSERT_EQ(::write(pair.fd[0], "r", 1), 1);
        QSocketNotifier other(pair.fd[1], QSocketNotifier::Read);
        events.clear();
        QObject::disconnect(&readable, nullptr, nullptr, nullptr);
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            events.push_back("first");
            other.setEnabled(false);
            readable.setEnabled(false);
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
        });
        QObject::connect(&other, &QSocketNotifier::activated, [&] { events.push_back("second"); });
        loop.exec();
        EXPECT_EQ(events, (std::vector<std::string>{"first"}));
    });
}

TEST(PollEventDispatcher, APeerThatClosesWakesTheReadNotifier)
{
    onPollLoop([](QEventLoop &loop) {
        SocketPair pair;
        QSocketNotifier readable(pair.fd[0], QSocketNotifier::Read);
        bool sawEnd = false;
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            char c;
            if (::read(pair.fd[0], &c, 1) == 0) {
                sawEnd = true;
                readable.setEnabled(false);
                loop.quit();
            }
        });
        QTimer::singleShot(20, [&] {
            ::close(pair.fd[1]);
            pair.fd[1] = -1;
        });
        loop.exec();
        EXPECT_TRUE(sawEnd);
    });
}

TEST(PollEventDispatcher, ProcessEventsWithoutWaitingReturnsAtOnce)
{
    onPollLoop([](QEventLoop &) {
        QTimer far;
        far.start(60000);
        QElapsedTimer clock;
        clock.start();
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        EXPECT_LT(clock.elapsed(), 1000);
        // Quitting a loop that waits for a far timer is not held up by it.
        QEventLoop inner;
        QTimer::singleShot(10, &inner, &QEventLoop::quit);
        clock.restart();
        inner.exec();
        EXPECT_LT(clock.elapsed(), 5000);
    });
}
