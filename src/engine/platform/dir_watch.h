#pragma once

// TDirWatch: watches one directory, optionally with its subtree, and raises
// OnChange on its own thread (the user-interface thread) once per burst of
// watched changes.
//
// The watching runs on a worker thread (TDirWatchThread) over inotify; see
// dir_watch_thread.h for the waiting and watch_tree.h for following a tree.
// Parameters set while the monitor is active re-arm the watch at once;
// while it is inactive they wait for the next activation.
//
// Every event carries the generation of the parameters the worker armed
// with, and the monitor drops events of an older generation or arriving
// while it is inactive: after SetActive(false) or a parameter change no
// handler hears of the old watch, so the owner can switch the monitor off
// around changes of its own.
//
// A directory that cannot be watched, including one over the per-user
// inotify limits, raises OnInvalid once per arming with a text saying why
// (and, for a limit, how to raise it); the monitor then waits for new
// parameters, and the owner simply goes on without it.
//
// The handlers run one at a time while the worker waits; one may change the
// parameters or destroy the monitor. Destroying the monitor ends the worker
// and waits for it, which never takes longer than its current step.
//
// Typical use, a window that must know when its local tree went stale:
//   watch->SetDirectory(localPath);
//   watch->SetFilters(moFilename | moDirName | moSize | moLastWrite);
//   watch->OnChange = [this](TDirWatch *) { LocalTreeChanged(); };
//   watch->OnInvalid = [this](TDirWatch *, const QString &why) { AddMessage(why); };
//   watch->SetActive(true);
// and SetActive(false) ... SetActive(true) around changes of its own.

#include "platform/monitor_filter.h"
#include "platform/watch_tree.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDirWatchThread;

class TDirWatch : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TDirWatch *sender)>;
    using TInvalidEvent = std::function<void(TDirWatch *sender, const QString &reason)>;
    using TMessageEvent = std::function<void(TDirWatch *sender, const QString &text)>;

    explicit TDirWatch(QObject *parent = nullptr);
    ~TDirWatch() override;

    // --- Published properties -------------------------------------------
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &directory);
    TMonitorFilters Filters() const { return m_filters; }
    // The empty set is refused: OnMessage gets STR_NOFILTER and the old set
    // stays.
    void SetFilters(TMonitorFilters filters);
    bool SubTree() const { return m_subTree; }
    void SetSubTree(bool subTree);
    bool Active() const { return m_active; }
    void SetActive(bool active);
    // With no handler assigned, report changes and failures as texts through
    // OnMessage (a development aid).
    bool ShowDesignMsg() const { return m_showDesignMsg; }
    void SetShowDesignMsg(bool show) { m_showDesignMsg = show; }

    // True once the worker has armed the watch with the current parameters;
    // changes made before that may go unreported.
    bool Armed() const;
    // True while the worker has handed an event to this thread that has not
    // been dispatched yet (it is dropped if the parameters change first).
    bool EventWaiting() const;

    // A watched change happened (one call per burst).
    TNotifyEvent OnChange;
    // The watch could not be armed or kept; reason is a text for the user.
    TInvalidEvent OnInvalid;
    // A text for a message box: the refused empty filter set, and with
    // ShowDesignMsg the events nobody handles.
    TMessageEvent OnMessage;

    // Replaces inotify_add_watch from the next arming on; it runs on the
    // worker thread. Tests simulate the per-user watch limit with it.
    void SetAddWatchFunction(TAddWatchFunction addWatch);

    // The text OnInvalid gives for failure of a watch on directory.
    static QString FailureText(const QString &directory, const TWatchFailure &failure);

private:
    void ParametersChanged();
    void Dispatch(quint64 generation, const TWatchFailure *failure);
    void Message(const QString &text);

    QString m_directory;
    TMonitorFilters m_filters = moFilename;
    bool m_subTree = true;
    bool m_active = false;
    bool m_showDesignMsg = false;
    quint64 m_generation = 1;
    TAddWatchFunction m_addWatch;
    std::unique_ptr<TDirWatchThread> m_thread;
};
