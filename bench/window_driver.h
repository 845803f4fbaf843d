#pragma once

// Driving a transfer window from a benchmark, as a user would: trigger its
// actions and wait, running the event loop, until the result is on screen.
//
// Nothing assumes that an action's work is done when its call returns: a
// step waits until the run's event has fired (counted beside the window's
// own handlers), the view shows the rows and has painted since.

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QTabWidget;
class QTableView;
class QTreeView;
class TForm1;
class Ttransform;

// Runs the event loop until done() holds or timeoutMs have passed (a short
// timer asks; nothing sleeps). The result of done() at the end.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 600000);

// Runs the event loop for ms, so that pending work (deferred deletes,
// paints) does not count for the next step.
void Settle(int ms = 100);

// Counts the paint events of the widgets it watches.
class TPaintCounter : public QObject
{
public:
    void Watch(QWidget *w);
    int Count(const QObject *w) const { return m_counts.value(w); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHash<const QObject *, int> m_counts;
};

// The run's events as they fire.
struct TRunWatch
{
    int remoteReady = 0;
    int compared = 0;
    int finished = 0;
};

// One open transfer window and its views.
struct TWindow
{
    QPointer<Ttransform> w;
    std::shared_ptr<TRunWatch> run;
    TPaintCounter *paints = nullptr;
    QTreeView *local = nullptr;
    QTreeView *remote = nullptr;
    QTableView *queue = nullptr;
    QTabWidget *pages = nullptr;

    QAction *Action(const char *name) const;
    int Rows(const QAbstractItemView *view) const;
    // Triggers the action; false (and says so) when it is not enabled.
    bool Trigger(const char *name) const;
};

// Opens the site's window as the main window does (TForm1::OpenSite).
TWindow OpenWindow(TForm1 &main, const QString &site, TPaintCounter &paints);

// Waits until rowsThere() holds and view has painted since.
bool WaitShown(const TWindow &t, QAbstractItemView *view, const std::function<bool()> &rowsThere);
// The local tree holds at least nodes entries (a scan that fills it in
// parts is not done before) and its view has rows.
bool LocalTreeComplete(const TWindow &t, int nodes);
// Logged in, the server tree there, nothing under way.
bool ServerTreeReady(const TWindow &t);
// A compare after comparesBefore has fired and the queue shows every job.
bool QueueFilled(const TWindow &t, int comparesBefore);
// Scrolls view to its end and waits until its last row is painted.
bool ScrollToEnd(const TWindow &t, QAbstractItemView *view);
// Disconnects when logged in, closes the window and waits until it is gone.
void CloseWindow(TWindow &t);
