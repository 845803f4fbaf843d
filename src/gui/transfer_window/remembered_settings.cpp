/*
 * Snapshots a site's paths, skip flag and lists, with each list sorted. SettingsChanged compares a
 * fresh snapshot field by field, but leaves out the recorded remote path and remote skip list.
 */
#include "transfer_window/remembered_settings.h"

#include "settings/site_info.h"

namespace {

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TRememberedSettings RememberSettings(const TSiteInfo &site)
{
    TRememberedSettings r;
    r.Name = site.name;
    r.LocalPath = site.LocalPath();
    r.MirrorLocalDir = site.MirrorLocalDir();
    r.RemotePath = site.RemotePath();
    r.SkipHead = site.skiphead;
    r.FilterExt = Sorted(site.filterext);
    r.SkipLocalFiles = Sorted(site.skiplocalfiles);
    r.SkipRemoteFiles = Sorted(site.skipremotefiles);
    r.SkipHeadDir = Sorted(site.skipheaddir);
    return r;
}

bool SettingsChanged(const TRememberedSettings &remembered, const TSiteInfo &site)
{
    // Both sides are sorted alike, so a list now ["b","a"] against a remembered ["a","b"] counts
    // as unchanged.
    const TRememberedSettings now = RememberSettings(site);
    return now.Name != remembered.Name || now.LocalPath != remembered.LocalPath
           || now.MirrorLocalDir != remembered.MirrorLocalDir || now.SkipHead != remembered.SkipHead
           || now.FilterExt != remembered.FilterExt || now.SkipLocalFiles != remembered.SkipLocalFiles
           || now.SkipHeadDir != remembered.SkipHeadDir;
}
