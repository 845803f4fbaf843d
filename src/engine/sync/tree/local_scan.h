#pragma once

// Building the local tree from disk.
//
// The tree is the union of the site's own directory and, when the site
// names a mirror site, that site's directory: the mirror directory is
// scanned first (images 8-10), then the own directory is laid over it; an
// entry present in both describes the own file. Local skip rules and
// filtered extensions keep entries out of the tree altogether. Entries that
// cannot be uploaded or recorded safely (names with control characters,
// sockets, pipes, devices, dangling links) and directory links that lead
// back into the directory being scanned are left out too.
//
// The scan is synchronous: it enumerates each directory once and sorts the
// tree once at the end, O(n log n) for n entries. It builds a tree nobody
// follows; the tree views follow takes it over by TFileTree::Merge, so a
// rescan keeps the nodes that did not change.

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class TSiteInfo;
class TFileTree;
struct TMyFtpFileInfo;

// Brings tree up to date with the disk, in place. Returns ScanMirror: true
// when the base of the scan was the mirror site's directory.
bool ScanLocalTree(TFileTree &tree, const TSiteInfo &site);
// The same, naming in unsendable (full paths) every entry left out because
// its name holds a control character (CR, LF, ...) that a command cannot
// carry, unless a skip rule would leave it out anyway.
bool ScanLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable);
// Builds the tree of the disk into tree, emptied first (a tree nobody
// follows: its nodes are added one by one). Returns ScanMirror; names the
// unsendable entries as ScanLocalTree does.
bool BuildLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable = nullptr);
// The same on a worker thread: stops early, leaving a partial tree, once
// *cancel is set (checked before every directory).
bool BuildLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable,
                    const std::atomic<bool> *cancel);

// Scans the disk into a hidden tree and tells whether it differs from
// localTree in node count, or in the name (without regard to case) or size
// of any node in pre-order. Dates do not count.
bool LocalTreeChanged(const TFileTree &localTree, const TSiteInfo &site);
// The same test against a tree BuildLocalTree made.
bool LocalTreeDiffers(const TFileTree &localTree, const TFileTree &fresh);
