/*
 * Keeps an inotify instance with one watch per directory, plus a map from watch descriptor to path
 * that is kept true as directories appear, move and go. Arm opens the non-blocking instance,
 * watches the root and, for a subtree, walks it with AddTree. ReadEvents then drains the queue in
 * bounded rounds and passes each event to Digest, which updates the map and sums the outcome into
 * a TEvents. Renames are paired by cookie through m_movedAway, and directories that vanished
 * before their watch wait in m_lost until a matching rename or BurstOver. Fail records why arming
 * or keeping the watch failed, together with the kernel limit where one applies.
 */
#include "platform/watch_tree.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// Large enough to take many events in one read; each event is a fixed header followed by its name.
constexpr size_t ReadBufferSize = 64 * 1024;
constexpr int ReadsPerCall = 16; // then the owner polls again, so a wake-up gets in

std::string Join(const std::string &dir, const char *name)
{
    std::string path = dir;
    // An empty dir gives "/name".
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

bool Below(const std::string &path, const std::string &dir)
{
    // The separator check keeps "/a/bc" from counting as below "/a/b"; a path equal to dir is not
    // below it.
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// Returns -1 when the file cannot be opened or does not start with a number; the "e" mode flag
// opens it close-on-exec on glibc.
long long ReadLimit(const char *file)
{
    long long value = -1;
    if (FILE *f = std::fopen(file, "re")) {
        if (std::fscanf(f, "%lld", &value) != 1)
            value = -1;
        std::fclose(f);
    }
    return value;
}

std::string Normalised(std::string root)
{
    // Strips trailing slashes but keeps a lone "/", e.g. "/data//" becomes "/data", so the root
    // compares equal to paths built by Join.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

// An empty addWatch falls back to the real inotify_add_watch; the mask is derived once from the
// filters and the subtree flag.
TWatchTree::TWatchTree(std::string root, TMonitorFilters filters, bool subTree, TAddWatchFunction addWatch)
    : m_root(Normalised(std::move(root))),
      m_filters(filters),
      m_subTree(subTree),
      m_addWatch(addWatch ? std::move(addWatch) : TAddWatchFunction(::inotify_add_watch)),
      m_mask(InotifyMask(filters, subTree))
{
}

TWatchTree::~TWatchTree()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases every watch at once
}

bool TWatchTree::Arm(const std::atomic<bool> &interrupt)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // EMFILE from inotify_init1 is reported as the instance limit, and any other error as
        // unwatchable.
        Fail(errno == EMFILE ? TWatchFailure::InstanceLimit : TWatchFailure::Unwatchable, errno);
        return false;
    }
    // Only an empty root string gets here, since Normalised keeps "/"; the instance opened above
    // is closed by the destructor.
    if (m_root.empty()) {
        Fail(TWatchFailure::Unwatchable, ENOENT);
        return false;
    }
    // The root may be a link to a directory; below it, links are not followed.
    const int wd = m_addWatch(m_fd, m_root.c_str(), m_mask | IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF);
    // ENOSPC from inotify_add_watch means the per-user watch limit was reached.
    if (wd < 0) {
        Fail(errno == ENOSPC ? TWatchFailure::WatchLimit : TWatchFailure::Unwatchable, errno);
        return false;
    }
    m_rootWd = wd;
    // Stored before the walk, so the emplace in AddTree skips the root instead of treating it as a
    // repeat.
    m_paths[wd] = m_root;
    m_interrupt = &interrupt;
    // The first walk passes report false, so the entries already present do not count as changes.
    return !m_subTree || AddTree(m_root, false, nullptr);
}

int TWatchTree::AddWatch(const std::string &dir)
{
    // Adding a watch again on an inode that is already watched returns the same descriptor and
    // replaces its mask, which would drop the root's SELF flags; the root's descriptor is returned
    // instead.
    if (dir == m_root)
        return m_rootWd;
    return m_addWatch(m_fd, dir.c_str(), m_mask | IN_ONLYDIR | IN_EXCL_UNLINK);
}

bool TWatchTree::IsLinkToDirectory(const std::string &path)
{
    struct stat st;
    // lstat must see a link, and stat, which follows it, must then see a directory; a dangling
    // link fails the second call.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0
        && S_ISDIR(st.st_mode);
}

bool TWatchTree::AddTree(const std::string &top, bool report, TEvents *out)
{
    // Depth-first, with an explicit stack instead of recursion.
    std::vector<std::string> dirs{top};
    while (!dirs.empty()) {
        // An interrupted walk returns false without recording a failure; Digest turns that into
        // Rearm, and Arm returns it as is.
        if (m_interrupt && m_interrupt->load(std::memory_order_relaxed))
            return false;
        const std::string dir = std::move(dirs.back());
        dirs.pop_back();
        const int wd = AddWatch(dir);
        if (wd < 0) {
            // Whatever it holds cannot be followed (the limit, or gone again,
            // or unreadable), so its appearance alone counts as a change.
            if (out && report)
                out->Changed = true;
            // errno still comes from the failed add; only the limit stops the walk, and any other
            // error skips just this directory.
            if (errno == ENOSPC) {
                Fail(TWatchFailure::WatchLimit, ENOSPC);
                return false;
            }
            if (errno == ENOENT && out)
                m_lost.push_back(dir); // perhaps renamed with its parent meanwhile
            continue;
        }
        // inotify hands back the same descriptor for an inode that is already watched, so a failed
        // emplace means this directory was reached before.
        if (dir != m_root && !m_paths.emplace(wd, dir).second)
            continue; // watched and walked already: a second link to it, or a link loop
        DIR *handle = ::opendir(dir.c_str());
        if (!handle)
            continue;
        while (const dirent *entry = ::readdir(handle)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const std::string path = Join(dir, name);
            // Links to directories are followed, as the local scan does.
            bool isDir = entry->d_type == DT_DIR;
            // DT_UNKNOWN comes from file systems that leave d_type unset; stat follows links, so a
            // link to a directory counts as a directory.
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat st;
                isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            // Each entry found counts as created: a directory as IN_CREATE|IN_ISDIR, a file as
            // created or modified, checked against the filters.
            if (out && report)
                out->Changed = out->Changed
                    || (isDir ? WatchedChange(IN_CREATE | IN_ISDIR, m_filters)
                              : WatchedChange(IN_CREATE, m_filters) || WatchedChange(IN_MODIFY, m_filters));
            if (isDir)
                dirs.push_back(path);
        }
        ::closedir(handle);
    }
    return true;
}

TWatchTree::TEvents TWatchTree::ReadEvents()
{
    TEvents out;
    std::vector<char> &buffer = m_buffer;
    // Allocated on the first read and then reused.
    if (buffer.empty())
        buffer.resize(ReadBufferSize); // aligned for inotify_event by operator new
    for (int round = 0; round < ReadsPerCall; ++round) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        // An interrupted read still uses up one of the rounds.
        if (length < 0 && errno == EINTR)
            continue;
        // A read error other than EAGAIN leaves the watch state unknown, so the owner rebuilds it
        // and treats it as a change.
        if (length < 0 && errno != EAGAIN)
            out.Rearm = out.Changed = true;
        if (length <= 0)
            break;
        out.Any = true;
        for (const char *p = buffer.data(); p < buffer.data() + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            // The name is padded into len, so adding the header size and len lands on the next
            // record.
            p += sizeof(inotify_event) + event->len;
            Digest(*event, out);
            if (out.Rearm || out.Failed)
                return out; // the tree is rebuilt or given up: the rest does not matter
        }
    }
    return out;
}

void TWatchTree::Digest(const inotify_event &event, TEvents &out)
{
    const uint32_t mask = event.mask;
    // Events were dropped, so the map may no longer match the tree.
    if (mask & IN_Q_OVERFLOW) {
        out.Rearm = out.Changed = true;
        return;
    }
    const auto it = m_paths.find(event.wd);
    // IN_IGNORED follows the removal of a watch (a deleted directory, inotify_rm_watch, an
    // unmount); losing the root's watch means arming again.
    if (mask & IN_IGNORED) {
        if (event.wd == m_rootWd)
            out.Rearm = out.Changed = true;
        if (it != m_paths.end())
            m_paths.erase(it);
        return;
    }
    if (it == m_paths.end())
        return; // a watch dropped already (moved away)
    if (event.wd == m_rootWd && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
        out.Rearm = out.Changed = true;
        return;
    }
    // A len of 0 means the event concerns the watched directory itself; only the root's own events
    // matter, and they were handled above.
    if (event.len == 0)
        return;
    out.Changed = out.Changed || WatchedChange(mask, m_filters);
    if (!m_subTree)
        return;
    const std::string path = Join(it->second, event.name);
    bool ok = true;
    if (!(mask & IN_ISDIR)) {
        // A link arrives without IN_ISDIR even when it points to a directory, so it is checked and
        // walked when it does.
        if ((mask & (IN_CREATE | IN_MOVED_TO)) && IsLinkToDirectory(path))
            ok = AddTree(path, true, &out);
    } else if (mask & IN_CREATE) {
        ok = AddTree(path, true, &out);
    } else if (mask & IN_MOVED_FROM) {
        // The old path waits for an IN_MOVED_TO with the same cookie; without one before
        // BurstOver, its watches are removed there.
        m_movedAway[event.cookie] = path;
    } else if (mask & IN_MOVED_TO) {
        const auto moved = m_movedAway.find(event.cookie);
        if (moved == m_movedAway.end()) {
            ok = AddTree(path, true, &out); // moved in from outside
        } else {
            const std::string from = moved->second;
            m_movedAway.erase(moved);
            // Stored paths are rewritten first, so FindLost and later events see the new names.
            Renamed(from, path);
            ok = FindLost(from, path, out);
        }
    }
    // AddTree returning false with no failure recorded means the interrupt stopped it.
    if (!ok && m_failure.Kind == TWatchFailure::None)
        out.Rearm = true; // interrupted: new parameters or the end
    else if (!ok)
        out.Failed = true;
}

void TWatchTree::Renamed(const std::string &from, const std::string &to)
{
    auto rewrite = [&](std::string &path) {
        // From "/r/a" to "/r/b" turns "/r/a" into "/r/b" and "/r/a/c" into "/r/b/c", and leaves
        // "/r/ab" alone.
        if (path == from || Below(path, from))
            path = to + path.substr(from.size());
    };
    for (auto &entry : m_paths)
        rewrite(entry.second);
    for (auto &entry : m_movedAway)
        rewrite(entry.second);
}

// A directory created just before its parent was renamed could not be
// watched under the name its event gave; it is looked for under the new one.
bool TWatchTree::FindLost(const std::string &from, const std::string &to, TEvents &out)
{
    std::vector<std::string> found;
    // Each lost path at or below from is removed and rebuilt under to, e.g. lost "/r/a/x", with
    // from "/r/a" and to "/r/b", is walked as "/r/b/x".
    std::erase_if(m_lost, [&](const std::string &lost) {
        if (lost != from && !Below(lost, from))
            return false;
        found.push_back(to + lost.substr(from.size()));
        return true;
    });
    for (const std::string &dir : found) {
        if (!AddTree(dir, true, &out))
            return false;
    }
    return true;
}

void TWatchTree::BurstOver()
{
    // Each move-away that was never matched has left the tree, so the watches on it and below it
    // go; the root is kept, since its own move arrives as IN_MOVE_SELF.
    for (const auto &moved : m_movedAway) {
        const std::string &gone = moved.second;
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->first != m_rootWd && (it->second == gone || Below(it->second, gone))) {
                ::inotify_rm_watch(m_fd, it->first);
                // erase returns the next iterator, so entries can be removed while looping.
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_movedAway.clear();
    m_lost.clear();
}

void TWatchTree::Fail(TWatchFailure::TKind kind, int error)
{
    m_failure.Kind = kind;
    m_failure.Error = error;
    // Only the two limit kinds read a limit; any other kind leaves Limit untouched.
    if (kind == TWatchFailure::WatchLimit)
        m_failure.Limit = ReadLimit("/proc/sys/fs/inotify/max_user_watches");
    else if (kind == TWatchFailure::InstanceLimit)
        m_failure.Limit = ReadLimit("/proc/sys/fs/inotify/max_user_instances");
}
