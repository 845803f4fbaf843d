/*
 * Runs a directory watch on a worker thread and reports it on the owner's side. Each setter stores
 * its value and, while the watch is active, sends the thread a full snapshot tagged with a new
 * generation number. The thread's change and failure callbacks come back through Dispatch(), which
 * drops any whose generation is no longer current. It then calls OnChange or OnInvalid, or, when
 * that handler is unset, reports a message through OnMessage.
 */
#include "platform/dir_watch.h"

#include "lang/string_table.h"
#include "platform/dir_watch_thread.h"

#include <QFile>

#include <algorithm>

namespace {

// What a limit is, and the value to suggest: twice the present one, and at
// least a value that serves a large site.
QString LimitText(const QString &directory, const QString &name, long long value, long long floor)
{
    const QString present = value > 0 ? QString::number(value) : QStringLiteral("?");
    // Example: a present limit of 8192 with a floor of 524288 suggests 524288; a limit of 1000000
    // suggests 2000000; an unknown limit of 0 shows "?" and suggests the floor.
    const QString suggested = QString::number(std::max(value * 2, floor));
    return StrFormat(STR_WATCHLIMIT, {directory, name, present, name, suggested});
}

} // namespace

TDirWatch::TDirWatch(QObject *parent)
    : QObject(parent), m_thread(std::make_unique<TDirWatchThread>(this))
{
    // The callbacks capture this, which is why the destructor ends the thread first.
    m_thread->OnChange = [this](quint64 generation) { Dispatch(generation, nullptr); };
    m_thread->OnInvalid = [this](quint64 generation, const TWatchFailure &failure) {
        Dispatch(generation, &failure);
    };
}

// The thread goes first, while this is still whole: its calls queued to
// this object are dropped with it afterwards.
TDirWatch::~TDirWatch()
{
    m_thread.reset();
}

void TDirWatch::SetDirectory(const QString &directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    if (m_active)
        ParametersChanged();
}

void TDirWatch::SetFilters(TMonitorFilters filters)
{
    if (filters == m_filters)
        return;
    // An empty filter set is refused with a message and the previous filters stay.
    if (!filters) {
        Message(Str(STR_NOFILTER));
        return;
    }
    m_filters = filters;
    if (m_active)
        ParametersChanged();
}

void TDirWatch::SetSubTree(bool subTree)
{
    if (subTree == m_subTree)
        return;
    m_subTree = subTree;
    if (m_active)
        ParametersChanged();
}

void TDirWatch::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Sent even when deactivating, so the thread learns Active is false and a new generation voids
    // callbacks still queued.
    ParametersChanged();
}

bool TDirWatch::Armed() const
{
    // False right after any change until the thread reports the newest generation armed.
    return m_active && m_thread->ArmedGeneration() == m_generation;
}

bool TDirWatch::EventWaiting() const
{
    return m_thread->EventWaiting();
}

void TDirWatch::SetAddWatchFunction(TAddWatchFunction addWatch)
{
    m_addWatch = std::move(addWatch);
}

void TDirWatch::ParametersChanged()
{
    TDirWatchThread::TParams params;
    params.Directory = QFile::encodeName(m_directory);
    params.Filters = m_filters;
    params.SubTree = m_subTree;
    params.Active = m_active;
    params.Generation = ++m_generation;
    params.AddWatch = m_addWatch;
    m_thread->SetParams(std::move(params));
}

void TDirWatch::Dispatch(quint64 generation, const TWatchFailure *failure)
{
    if (!m_active || generation != m_generation)
        return; // from a watch given up since
    if (failure) {
        // Copying the handler lets it replace or clear OnInvalid while it runs.
        const TInvalidEvent handler = OnInvalid;
        if (handler)
            handler(this, FailureText(m_directory, *failure));
        else if (m_showDesignMsg)
            Message(Str(STR_INVALIDSIGNALLED));
    } else {
        const TNotifyEvent handler = OnChange;
        if (handler)
            handler(this);
        else if (m_showDesignMsg)
            Message(Str(STR_CHANGESIGNALLED));
    }
}

void TDirWatch::Message(const QString &text)
{
    const TMessageEvent handler = OnMessage;
    if (handler)
        handler(this, text);
}

QString TDirWatch::FailureText(const QString &directory, const TWatchFailure &failure)
{
    switch (failure.Kind) {
    case TWatchFailure::WatchLimit:
        return LimitText(directory, QStringLiteral("fs.inotify.max_user_watches"), failure.Limit, 524288);
    case TWatchFailure::InstanceLimit:
        return LimitText(directory, QStringLiteral("fs.inotify.max_user_instances"), failure.Limit, 1024);
    case TWatchFailure::None:
    case TWatchFailure::Unwatchable:
        break;
    }
    return StrFormat(STR_WATCHFAILED, {directory});
}
