#pragma once

// The kinds of change a directory monitor watches, and what they mean in
// inotify terms.
//
// inotify cannot tell a file's events from a directory's in its mask, nor a
// new modification time from a new mode: the kernel is asked for the union
// of what the filters need, and each event is then judged against the
// filters by its mask and its IN_ISDIR bit.

#include <QFlags>
#include <QtGlobal>

#include <cstdint>

enum TMonitorFilter : quint32 {
    moFilename = 0x1,   // a file created, deleted or renamed
    moDirName = 0x2,    // a directory created, deleted or renamed
    moAttributes = 0x4, // mode, owner, times or extended attributes changed
    moSize = 0x8,       // a file's content (and so its size) changed
    moLastWrite = 0x10, // a file's modification time changed
    moSecurity = 0x100, // mode, owner or access lists changed
};
Q_DECLARE_FLAGS(TMonitorFilters, TMonitorFilter)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMonitorFilters)

// The inotify events a watch needs for filters. With subTree, the events
// that follow directories appearing, leaving and being renamed are added
// whatever the filters are.
uint32_t InotifyMask(TMonitorFilters filters, bool subTree);

// True when an event with this inotify mask is a change the filters watch.
// Setting a modification time is an attribute change to inotify, so
// moLastWrite takes IN_ATTRIB as well: reporting a chmod too often is cheaper
// than missing a touched file.
bool WatchedChange(uint32_t eventMask, TMonitorFilters filters);
