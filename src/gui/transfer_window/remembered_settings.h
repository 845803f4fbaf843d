#pragma once

// The site settings the transfer window remembers, to tell after the site
// dialog what has to be read again: a changed local side (directory,
// mirror, filters, skips) means a full reload, a changed server directory
// a new listing, a changed server skip list new pictures.

#include <QString>
#include <QStringList>

class TSiteInfo;

struct TRememberedSettings {
    QString Name;
    QString LocalPath;
    QString MirrorLocalDir;
    QString RemotePath;
    bool SkipHead = false;
    // Sorted copies: the order of a list does not count as a change.
    QStringList FilterExt;
    QStringList SkipLocalFiles;
    QStringList SkipRemoteFiles;
    QStringList SkipHeadDir;
};

TRememberedSettings RememberSettings(const TSiteInfo &site);
// True unless name, local path, mirror, skiphead and the filter, local skip
// and skipped-directory lists are all as remembered.
bool SettingsChanged(const TRememberedSettings &remembered, const TSiteInfo &site);
