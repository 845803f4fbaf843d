/*
 * Runs the worker of a directory monitor: Run takes the latest parameters, arms a TWatchTree with
 * them, and Watch polls its inotify descriptor beside the wake eventfd, folding events into
 * bursts. Each burst's change and each arming failure is handed to the receiver's thread through
 * Synchronize, which queues the call and blocks the worker until it has run. SetParams and the
 * destructor reach the worker through the mutex-guarded shared state, the m_interrupt flag and a
 * write to the eventfd, and the worker re-reads the parameters after every wake.
 */
#include "platform/dir_watch_thread.h"

#include <QMetaObject>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What the owner's thread and the worker share. Queued calls hold it too,
// so it outlives the thread object when a handler destroys the monitor.
struct TDirWatchThread::TShared
{
    std::mutex Mutex;
    // Notified when a queued call finishes or the thread is killed; Synchronize waits on it.
    std::condition_variable Handled;
    TParams Params;
    bool Killed = false;
    quint64 Posted = 0; // calls handed to the receiver's thread
    quint64 Done = 0;   // the last of them that has run
};

namespace {

using Clock = std::chrono::steady_clock;

// Adds one to the eventfd counter; several signals before a drain wake the worker once.
void Signal(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

TDirWatchThread::TDirWatchThread(QObject *receiver)
    : m_receiver(receiver), m_shared(std::make_shared<TShared>())
{
    // Non-blocking, so TakeParams can drain it with nothing pending; a failure is kept in
    // m_wakeError and reported by SetParams on each activation.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        m_wakeError = errno;
}

TDirWatchThread::~TDirWatchThread()
{
    OnChange = nullptr;
    OnInvalid = nullptr;
    {
        std::lock_guard lock(m_shared->Mutex);
        // Killed, set under the mutex, ends a Synchronize wait and stops Run at its next check;
        // m_interrupt stops an arming in progress.
        m_shared->Killed = true;
        m_interrupt = true;
    }
    // Both wakes are needed: the worker may be blocked on the condition variable in Synchronize or
    // in poll, and join waits for it to leave either.
    m_shared->Handled.notify_all();
    if (m_wakeFd >= 0)
        Signal(m_wakeFd);
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TDirWatchThread::SetParams(TParams params)
{
    const bool active = params.Active;
    const quint64 generation = params.Generation;
    {
        std::lock_guard lock(m_shared->Mutex);
        // The parameters and the interrupt flag change under the same lock that TakeParams clears
        // the flag under, so an interrupt is never cleared without its parameters being read.
        m_shared->Params = std::move(params);
        m_interrupt = true;
    }
    if (m_wakeFd >= 0)
        Signal(m_wakeFd);
    if (!active)
        return;
    if (m_wakeFd < 0) {
        // Nothing could wake a worker: every activation fails.
        TWatchFailure failure;
        failure.Kind = TWatchFailure::Unwatchable;
        failure.Error = m_wakeError;
        // Queued rather than called, so OnInvalid never runs inside SetParams; the generation lets
        // the receiver drop it if the parameters change again first.
        QMetaObject::invokeMethod(
            m_receiver,
            [this, generation, failure] {
                const auto handler = OnInvalid;
                if (handler)
                    handler(generation, failure);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

bool TDirWatchThread::Killed() const
{
    std::lock_guard lock(m_shared->Mutex);
    return m_shared->Killed;
}

bool TDirWatchThread::EventWaiting() const
{
    std::lock_guard lock(m_shared->Mutex);
    return m_shared->Done != m_shared->Posted;
}

TDirWatchThread::TParams TDirWatchThread::TakeParams()
{
    uint64_t count;
    // The eventfd is drained before the parameters are read: a SetParams landing after the read
    // signals again, so the next poll still wakes, whereas draining afterwards could swallow that
    // signal.
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_shared->Mutex);
    m_interrupt = false;
    return m_shared->Params;
}

void TDirWatchThread::WaitForWake()
{
    pollfd wake{m_wakeFd, POLLIN, 0};
    while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
}

bool TDirWatchThread::Synchronize(std::function<void()> call)
{
    const std::shared_ptr<TShared> shared = m_shared;
    quint64 ticket;
    {
        std::lock_guard lock(shared->Mutex);
        if (shared->Killed)
            return false;
        ticket = ++shared->Posted;
    }
    QMetaObject::invokeMethod(
        m_receiver,
        [shared, ticket, call = std::move(call)] {
            call();
            {
                std::lock_guard lock(shared->Mutex);
                // Done is set only after the call returns, so the worker waits for the whole
                // handler, including any parameter change it makes.
                shared->Done = ticket;
            }
            shared->Handled.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->Mutex);
    shared->Handled.wait(lock, [&] { return shared->Done >= ticket || shared->Killed; });
    return !shared->Killed;
}

// The handlers are copied before the call: one may destroy the receiver,
// and with it this thread and its handlers.
bool TDirWatchThread::RaiseChange(quint64 generation)
{
    return Synchronize([this, generation] {
        const auto handler = OnChange;
        if (handler)
            handler(generation);
    });
}

bool TDirWatchThread::RaiseInvalid(quint64 generation, const TWatchFailure &failure)
{
    return Synchronize([this, generation, failure] {
        const auto handler = OnInvalid;
        if (handler)
            handler(generation, failure);
    });
}

void TDirWatchThread::Run()
{
    ::pthread_setname_np(::pthread_self(), "TDirWatch");
    while (!Killed()) {
        const TParams params = TakeParams();
        // A kill can arrive between the loop check and the read; checking again avoids arming a
        // watch only to drop it.
        if (Killed())
            break;
        if (!params.Active) {
            WaitForWake();
            continue;
        }
        TEnd end;
        TWatchFailure failure;
        {
            TWatchTree tree(params.Directory.toStdString(), params.Filters, params.SubTree, params.AddWatch);
            if (tree.Arm(m_interrupt)) {
                m_armed = params.Generation;
                end = Watch(tree, params.Generation);
                m_armed = 0;
            } else {
                // A failed Arm with no failure recorded was interrupted; it is handled like a wake
                // and the new parameters are taken.
                end = tree.Failure().Kind == TWatchFailure::None ? TEnd::Wake : TEnd::Failed;
            }
            failure = tree.Failure();
        } // the watches are released before the invalid event is raised
        if (end != TEnd::Failed)
            continue;
        RaiseInvalid(params.Generation, failure);
        WaitForWake();
    }
}

TDirWatchThread::TEnd TDirWatchThread::Watch(TWatchTree &tree, quint64 generation)
{
    const auto report = [this, generation] { return RaiseChange(generation); };
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {tree.Fd(), POLLIN, 0}};
    bool settling = false; // a burst is under way
    bool changed = false;  // ... and holds a watched change
    Clock::time_point first, last; // the burst's first and latest event
    // A burst ends after QuietMs without an event, or MaxDelayMs after it began.
    const auto due = [&] {
        return std::min(last + std::chrono::milliseconds(QuietMs), first + std::chrono::milliseconds(MaxDelayMs));
    };
    for (;;) {
        int timeout = -1;
        if (settling) {
            // Rounded up so poll does not return just before the due time; a due time already
            // passed gives 0 and ends the burst on this pass.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due() - Clock::now()).count();
            timeout = int(std::max<long long>(0, left));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TEnd::Rearm;
        if (fds[0].revents)
            return TEnd::Wake;
        if (fds[1].revents) {
            const TWatchTree::TEvents events = tree.ReadEvents();
            // Checked after reading, since SetParams may set it meanwhile; those events then
            // belong to the old parameters and nothing is reported.
            if (m_interrupt)
                return TEnd::Wake;
            changed = changed || events.Changed;
            if (events.Failed) {
                if (changed && !report())
                    return TEnd::Wake;
                return TEnd::Failed;
            }
            if (events.Rearm) {
                if (changed)
                    report();
                return TEnd::Rearm;
            }
            // Events that are not a watched change only start or extend a burst when a change is
            // already held or moves are pending. Example: a change at 0 ms and unwatched events
            // every 50 ms keep pushing the quiet end until MaxDelayMs caps it at 1000 ms.
            if (events.Any && (changed || tree.MovesPending())) {
                last = Clock::now();
                if (!settling)
                    first = last;
                settling = true;
            }
        }
        if (settling && Clock::now() >= due()) {
            settling = false;
            tree.BurstOver();
            if (changed) {
                changed = false;
                if (!report())
                    return TEnd::Wake;
            }
        }
    }
}
