#pragma once

// One armed watch: an inotify instance on a directory and, for a subtree,
// on every directory below it.
//
// inotify watches one directory, not a tree, so the tree keeps a watch per
// directory and a map from watch to path, and keeps both true as the tree
// changes:
// - a directory that appears (created, or moved in from outside) gets a
//   watch and is then walked, because whatever was created in it before the
//   watch existed ("mkdir -p a/b && echo > a/b/f") sends no event; what the
//   walk finds counts as created;
// - a directory renamed inside the tree keeps its watches, but every path
//   stored under its old name is rewritten; a directory created in it just
//   before, whose watch failed under the old name, is watched (and walked)
//   under the new one;
// - a directory moved out of the tree shows only its IN_MOVED_FROM; when no
//   IN_MOVED_TO with the same cookie follows before the burst settles, its
//   watches are removed, so changes over there are not reported;
// - a deleted directory's watch goes with its IN_IGNORED;
// - links to directories are followed, as the local scan follows them; a
//   directory reached twice (by two links, or a link loop) has one watch
//   and is walked once.
// A lost event queue (IN_Q_OVERFLOW) or the watched directory itself being
// deleted, moved or unmounted asks the owner to arm again from scratch.
//
// Used by the monitor's worker thread only; nothing here is shared.

#include "platform/monitor_filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct inotify_event;

// Why a watch could not be armed or kept.
struct TWatchFailure
{
    enum TKind {
        None,
        Unwatchable,   // missing, not a directory, unreadable, or another error
        WatchLimit,    // fs.inotify.max_user_watches reached
        InstanceLimit, // fs.inotify.max_user_instances reached
    };
    TKind Kind = None;
    int Error = 0;      // errno of the failed call
    long long Limit = -1; // the limit's value when it is a limit; -1 unknown
};

// Stands in for inotify_add_watch (tests simulate the per-user limit).
// Must set errno when it fails.
using TAddWatchFunction = std::function<int(int fd, const char *path, uint32_t mask)>;

class TWatchTree
{
public:
    // What a batch of events amounted to.
    struct TEvents
    {
        bool Any = false;     // some event was read
        bool Changed = false; // a change the filters watch
        bool Rearm = false;   // the watch is no longer whole: arm again
        bool Failed = false;  // a new directory could not be watched: Failure()
    };

    TWatchTree(std::string root, TMonitorFilters filters, bool subTree, TAddWatchFunction addWatch);
    ~TWatchTree();
    TWatchTree(const TWatchTree &) = delete;
    TWatchTree &operator=(const TWatchTree &) = delete;

    // Opens the instance and watches the root (and, with a subtree, every
    // directory below it). Every walk of the tree, now and later, gives up
    // early when interrupt is set: Arm then returns false with no failure,
    // and ReadEvents asks to arm again.
    bool Arm(const std::atomic<bool> &interrupt);
    const TWatchFailure &Failure() const { return m_failure; }
    int Fd() const { return m_fd; }
    size_t WatchCount() const { return m_paths.size(); }

    // Reads and digests the queued events (a bounded number per call).
    TEvents ReadEvents();
    // The burst has settled: directories moved away without arriving
    // anywhere in the tree have left it, and directories lost before their
    // watch are no longer looked for.
    void BurstOver();
    bool MovesPending() const { return !m_movedAway.empty(); }

private:
    void Digest(const inotify_event &event, TEvents &out);
    // Watches dir and every directory below it; with report, what is found
    // counts as created. False when the limit stopped it (Failure() says).
    bool AddTree(const std::string &dir, bool report, TEvents *out);
    int AddWatch(const std::string &dir);
    static bool IsLinkToDirectory(const std::string &path);
    void Renamed(const std::string &from, const std::string &to);
    bool FindLost(const std::string &from, const std::string &to, TEvents &out);
    void Fail(TWatchFailure::TKind kind, int error);

    std::string m_root;
    TMonitorFilters m_filters;
    bool m_subTree;
    TAddWatchFunction m_addWatch;
    uint32_t m_mask;
    int m_fd = -1;
    int m_rootWd = -1;
    std::unordered_map<int, std::string> m_paths;           // watch -> directory
    std::unordered_map<uint32_t, std::string> m_movedAway; // cookie -> old path
    std::vector<std::string> m_lost; // new directories gone before their watch, this burst
    TWatchFailure m_failure;
    std::vector<char> m_buffer;
    const std::atomic<bool> *m_interrupt = nullptr;
};
