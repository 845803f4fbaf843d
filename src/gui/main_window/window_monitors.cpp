/*
 * Keeps a pair of directory watches per transfer window, keyed by the window's address. Set prunes
 * entries whose window is gone and creates the pair on first use, with callbacks that reach the
 * window through a guarded pointer. It then stops both watches and, when on is true, restarts only
 * those whose path is non-empty. Monitor looks a pair up without creating one.
 */
#include "main_window/window_monitors.h"

#include "platform/dir_watch.h"
#include "transfer_window/transfer_window.h"

struct TWindowMonitors::Pair
{
    QPointer<Ttransform> window;
    std::unique_ptr<TDirWatch> site = std::make_unique<TDirWatch>();
    std::unique_ptr<TDirWatch> mirror = std::make_unique<TDirWatch>();
};

TWindowMonitors::TWindowMonitors() = default;
TWindowMonitors::~TWindowMonitors() = default;

void TWindowMonitors::Set(Ttransform *window, bool on, const QString &localPath, const QString &mirrorDir)
{
    // Forget the monitors of windows that are gone.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // Keys are raw addresses, so dead entries are dropped before the lookup; otherwise a new
        // window at a reused address would inherit the old pair.
        if (!it.value()->window)
            it = m_windows.erase(it);
        else
            ++it;
    }
    std::shared_ptr<Pair> &pair = m_windows[window];
    if (!pair) {
        pair = std::make_shared<Pair>();
        pair->window = window;
        for (TDirWatch *watch : {pair->site.get(), pair->mirror.get()}) {
            QPointer<Ttransform> w(window);
            watch->OnChange = [w](TDirWatch *) {
                if (w)
                    w->LocalDirectoryChanged();
            };
            watch->OnInvalid = [w](TDirWatch *, const QString &why) {
                if (w)
                    w->SetStatus(why);
            };
        }
    }
    // Both watches stop before any reconfiguring, so a call with on false, or with an empty path,
    // leaves that watch inactive.
    pair->site->SetActive(false);
    pair->mirror->SetActive(false);
    if (!on)
        return;
    if (!localPath.isEmpty()) {
        pair->site->SetDirectory(localPath);
        pair->site->SetFilters(TMonitorFilters(moFilename | moDirName | moSize | moLastWrite));
        pair->site->SetSubTree(true);
        pair->site->SetActive(true);
    }
    if (!mirrorDir.isEmpty()) {
        pair->mirror->SetDirectory(mirrorDir);
        pair->mirror->SetFilters(TMonitorFilters(moFilename));
        pair->mirror->SetActive(true);
    }
}

TDirWatch *TWindowMonitors::Monitor(Ttransform *window, int which) const
{
    const auto it = m_windows.constFind(window);
    if (it == m_windows.constEnd())
        return nullptr;
    // Any which other than 0 gives the mirror watch; an unknown window gives null.
    return which == 0 ? it.value()->site.get() : it.value()->mirror.get();
}
