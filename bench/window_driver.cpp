/*
 * Implements the window driver: helpers that trigger a transfer window's actions and then run the
 * event loop until the effect is on screen. OpenWindow chains a TRunWatch after the window's own
 * run event handlers and hooks a TPaintCounter onto each view's viewport. The predicates read
 * those counters together with the run's state. WaitFor is the one waiting primitive, and Settle,
 * WaitShown, ScrollToEnd and CloseWindow all poll their conditions through it.
 */
#include "window_driver.h"

#include "ftp/tm_ftp.h"
#include "main_window/main_window.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"
#include "sync/tree/file_tree.h"
#include "transfer_window/transfer_window.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

// Adds extra after the handler the window installed in slot.
template <typename Slot>
void Also(Slot &slot, std::function<void()> extra)
{
    // The old handler is copied out first so the new lambda holds it by value; capturing slot
    // itself would make the replacement call itself.
    Slot old = slot;
    slot = [old, extra](TUploadRun *sender, const auto &...args) {
        if (old)
            old(sender, args...);
        extra();
    };
}

std::shared_ptr<TRunWatch> WatchRun(Ttransform *w)
{
    // The counters are shared with the lambdas stored in the run's slots, so they stay alive as
    // long as those slots do.
    auto watch = std::make_shared<TRunWatch>();
    TUploadRunEvents &e = w->Run().Events();
    Also(e.OnRemoteTreeReady, [watch] { ++watch->remoteReady; });
    Also(e.OnCompared, [watch] { ++watch->compared; });
    Also(e.OnRunFinished, [watch] { ++watch->finished; });
    return watch;
}

} // namespace

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds returns without entering the event loop.
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    // The timer checks every 2 ms. The final done() decides the result, so a timeout gives false
    // unless the condition came true in the last interval.
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The extra 1000 ms makes elapsed time, not the timeout, end the wait.
    WaitFor([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

void TPaintCounter::Watch(QWidget *w)
{
    w->installEventFilter(this);
}

bool TPaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++m_counts[watched];
    // Returning false lets the paint reach the widget; the filter only counts.
    return false;
}

QAction *TWindow::Action(const char *name) const
{
    return w->findChild<QAction *>(QLatin1String(name));
}

int TWindow::Rows(const QAbstractItemView *view) const
{
    return view->model() ? view->model()->rowCount() : 0;
}

bool TWindow::Trigger(const char *name) const
{
    QAction *a = Action(name);
    if (!a || !a->isEnabled()) {
        std::fprintf(stderr, "window_scale: %s is not enabled\n", name);
        return false;
    }
    a->trigger();
    return true;
}

TWindow OpenWindow(TForm1 &main, const QString &site, TPaintCounter &paints)
{
    TWindow t;
    t.w = main.OpenSite(site);
    t.run = WatchRun(t.w);
    t.paints = &paints;
    t.local = t.w->findChild<QTreeView *>(QStringLiteral("LocalTree"));
    t.remote = t.w->findChild<QTreeView *>(QStringLiteral("RemoteTree"));
    t.queue = t.w->findChild<QTableView *>(QStringLiteral("uplist"));
    t.pages = t.w->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(t.local), static_cast<QAbstractItemView *>(t.remote),
                                 static_cast<QAbstractItemView *>(t.queue)})
        paints.Watch(v->viewport());
    return t;
}

bool WaitShown(const TWindow &t, QAbstractItemView *view, const std::function<bool()> &rowsThere)
{
    const int before = t.paints->Count(view->viewport());
    if (!WaitFor(rowsThere))
        return false;
    // Requesting an update forces a paint after the rows are there, even when the view painted
    // them before the check.
    view->viewport()->update();
    return WaitFor([&] { return t.paints->Count(view->viewport()) > before; });
}

bool LocalTreeComplete(const TWindow &t, int nodes)
{
    // For 100,000 files in 5,000 directories, nodes is 105,000.
    return t.w->Run().LocalTree().Count() >= nodes && t.Rows(t.local) > 0;
}

bool ServerTreeReady(const TWindow &t)
{
    return t.run->remoteReady > 0 && t.w->Run().Ftp().LoggedIn() && t.w->Run().Mode() == ModeIdle
           && t.w->Buttons().CompareUp;
}

bool QueueFilled(const TWindow &t, int comparesBefore)
{
    return t.run->compared > comparesBefore && t.w->Run().Jobs().Count() > 0
           && t.Rows(t.queue) == t.w->Run().Jobs().Count();
}

bool ScrollToEnd(const TWindow &t, QAbstractItemView *view)
{
    const int before = t.paints->Count(view->viewport());
    view->scrollToBottom();
    view->viewport()->update(); // a view already at its end paints too
    // The last top-level row; for a tree it is refined below.
    const int last = t.Rows(view) - 1;
    return WaitFor([&] {
        if (t.paints->Count(view->viewport()) <= before)
            return false;
        // The last row is on screen (for a tree: the last visible
        // descendant of the last top-level row).
        QModelIndex end = view->model()->index(last, 0);
        if (auto *tree = qobject_cast<QTreeView *>(view)) {
            // Descends into the last child while the row is expanded, so an expanded tree targets
            // its deepest last visible row.
            while (tree->isExpanded(end) && view->model()->rowCount(end) > 0)
                end = view->model()->index(view->model()->rowCount(end) - 1, 0, end);
        }
        // A partly visible row counts as shown.
        return view->viewport()->rect().intersects(view->visualRect(end));
    });
}

void CloseWindow(TWindow &t)
{
    if (!t.w)
        return;
    if (t.w->Run().Ftp().LoggedIn()) {
        t.Trigger("actdisconnect");
        WaitFor([&] { return t.w->Buttons().Connect && !t.w->InSession(); }, 30000);
    }
    t.w->close();
    // The QPointer becomes null only when the window is deleted, so a merely hidden window keeps
    // the wait going.
    WaitFor([&] { return t.w.isNull(); }, 30000);
}
