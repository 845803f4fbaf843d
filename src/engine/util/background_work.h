#pragma once

// TBackgroundWork: runs a pure function on a pool thread and hands its
// result to a callback on the thread that owns the TBackgroundWork (the
// thread whose event loop drives the engine).
//
// The function must own everything it writes (copies of the site record,
// trees it builds itself), and may read of the owner's data only what the
// owner keeps unchanged until the result is delivered or the work is stopped
// (the upload run's trees during a compare: the run holds everything that
// would change them while it is busy, and waits for the walk to stop before
// it lets them go). Its result travels back by a queued call on a
// context object of the owner; the owner's thread applies it when its event
// loop comes round, so no event of the engine is raised on the pool thread.
//
// Going away is safe at any time: the owner's destructor cancels what is
// under way (the function sees its cancel flag and may stop early), drops
// results already queued, and a function that finishes later finds nobody
// to deliver to and frees its result on the pool thread. Nothing waits for
// the pool: the owner's thread never blocks.

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// Set when the work is no longer wanted; the work checks it between steps.
using TCancelFlag = std::atomic<bool>;

class TBackgroundWork
{
public:
    TBackgroundWork();
    ~TBackgroundWork();
    TBackgroundWork(const TBackgroundWork &) = delete;
    TBackgroundWork &operator=(const TBackgroundWork &) = delete;

    // Runs work on a pool thread; done(result) follows on this object's
    // thread unless Cancel or the destructor came first.
    template <typename R>
    void Run(std::function<R(const TCancelFlag &)> work, std::function<void(R &)> done)
    {
        auto result = std::make_shared<R>();
        Start([work = std::move(work), result](const TCancelFlag &cancel) { *result = work(cancel); },
              [done = std::move(done), result] { done(*result); });
    }

    // Runs fn on this object's thread when its event loop comes round (so a
    // long step can be split), unless Cancel or the destructor came first.
    void Later(std::function<void()> fn);

    // Stops what is under way: its result is dropped, and done never runs.
    void Cancel();
    // Work started and not yet delivered (nor cancelled).
    int Pending() const { return m_pending; }

private:
    struct TShared;
    void Start(std::function<void(const TCancelFlag &)> work, std::function<void()> deliver);

    std::shared_ptr<TShared> m_shared;
    int m_pending = 0;
};
