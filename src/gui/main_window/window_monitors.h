#pragma once

// The two directory monitors of each transfer window: the site's folder
// (names, sizes and write times, with its subfolders) and the mirror
// site's folder (names only). A change makes the window check its local
// tree; a folder that cannot be watched is said in the window's status
// line, and the window works on without its monitor.

#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>

class TDirWatch;
class Ttransform;

class TWindowMonitors
{
public:
    TWindowMonitors();
    ~TWindowMonitors();
    void Set(Ttransform *window, bool on, const QString &localPath, const QString &mirrorDir);
    // The monitors of a window (tests): [0] the site's folder, [1] the mirror's.
    TDirWatch *Monitor(Ttransform *window, int which) const;

private:
    struct Pair;
    QHash<Ttransform *, std::shared_ptr<Pair>> m_windows;
};
