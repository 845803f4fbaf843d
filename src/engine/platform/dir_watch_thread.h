#pragma once

// The worker thread of a directory monitor.
//
// It blocks in poll() on two descriptors: the armed watch's inotify
// instance, and an eventfd the owner writes to when the parameters change
// or the thread is to end (the change and kill signals; a kill flag tells
// them apart). It never polls on a timer: the only time-out is the quiet
// period that ends a burst of changes.
//
// A burst is reported once: after the first watched change the thread keeps
// reading until nothing has arrived for QuietMs (or MaxDelayMs have passed
// since the burst began, so a steady stream is still reported), then hands
// one change to the receiver's thread and waits until the handler has run.
// Whatever happens meanwhile stays queued in the kernel and makes the next
// burst.
//
// Handing over: the call is queued to the receiver object's thread and the
// worker waits on a condition that the call (or the kill) sets. The state it
// waits on is shared with the queued call, so a handler may destroy the
// receiver, and with it this thread, without anything touching freed memory;
// a receiver destroyed first drops the call, and its destruction kills the
// thread, which ends the wait.

#include "platform/monitor_filter.h"
#include "platform/watch_tree.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TDirWatchThread
{
public:
    static constexpr int QuietMs = 100;
    static constexpr int MaxDelayMs = 1000;

    struct TParams
    {
        QByteArray Directory; // in the file system's encoding
        TMonitorFilters Filters = moFilename;
        bool SubTree = true;
        bool Active = false;
        quint64 Generation = 0; // tells the receiver which parameters an event belongs to
        TAddWatchFunction AddWatch; // empty: inotify_add_watch
    };

    // receiver owns the thread; the handlers run on its thread.
    explicit TDirWatchThread(QObject *receiver);
    // Clears the handlers, signals the kill and waits for the body to end.
    ~TDirWatchThread();
    TDirWatchThread(const TDirWatchThread &) = delete;
    TDirWatchThread &operator=(const TDirWatchThread &) = delete;

    // Replaces the parameters and signals the change; starts the thread the
    // first time they are active.
    void SetParams(TParams params);
    // The generation of the parameters the watch is armed with now; 0 while
    // nothing is armed.
    quint64 ArmedGeneration() const { return m_armed.load(); }
    // True while an event handed to the receiver's thread has not run yet.
    bool EventWaiting() const;

    // Run on the receiver's thread while the worker waits.
    std::function<void(quint64 generation)> OnChange;
    std::function<void(quint64 generation, const TWatchFailure &failure)> OnInvalid;

private:
    struct TShared;
    enum class TEnd { Wake, Rearm, Failed };

    void Run();
    TParams TakeParams();
    void WaitForWake();
    TEnd Watch(TWatchTree &tree, quint64 generation);
    bool Synchronize(std::function<void()> call);
    bool RaiseChange(quint64 generation);
    bool RaiseInvalid(quint64 generation, const TWatchFailure &failure);
    bool Killed() const;

    QObject *m_receiver;
    std::shared_ptr<TShared> m_shared;
    int m_wakeFd = -1;
    int m_wakeError = 0;
    std::atomic<bool> m_interrupt{false}; // new parameters or kill: stop arming
    std::atomic<quint64> m_armed{0};
    std::thread m_thread; // started by the first activation
};
