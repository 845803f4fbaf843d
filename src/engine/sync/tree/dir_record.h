#pragma once

// The directory record files: ".ldr" (the local tree at the last
// comparison) and ".rdr" (the server tree as last known).
//
// Format, lines ending CR LF: one "#" line per base directory (the local
// record has a second one for the mirror site's directory), the node count,
// then one line per node in pre-order:
//     level,FileName,IsDirectory,Size,DateText,$n/RelPath,
// and finally "ok". The path field names its base by number, so moving a
// root directory and editing its "#" line relocates every entry. A record
// without its final "ok" is rejected whole; records are written to a
// temporary file and renamed into place, so a crash or a full disk leaves
// the previous record rather than a truncated one. The reader also takes
// "\" after "$n" (records from the original platform). A line whose name,
// date or path holds "," is written with "~" before its level and those
// fields escaped ("%" as "%25", "," as "%2C"), so that every name comes
// back as it was; plain lines from elsewhere that hold a "," are read by
// taking their fixed fields from both ends.

#include <QSet>
#include <QString>

class TSiteInfo;
class TFileTree;
class TTreeNode;

inline constexpr int LocalRecordKind = 1;
inline constexpr int RemoteRecordKind = 2;

struct TRecordBases
{
    QString Base1;
    QString Base2;
};

// Writes tree to file; kind 1 (LocalRecordKind) writes a local record, any
// other value a remote one. False when the file could not be written (the
// old file is then left as it was).
bool SaveDirRecord(const TFileTree &tree, const QString &file, int kind, const TSiteInfo &site);
// The content SaveDirRecord writes.
QByteArray DirRecordBytes(const TFileTree &tree, int kind, const TSiteInfo &site);

// Replaces tree's content by the record in file. False when the file is
// missing (tree untouched) or incomplete or damaged (tree left empty).
// Node images follow site's skipremotefiles, for local records too.
bool LoadDirRecord(TFileTree &tree, const QString &file, const TSiteInfo &site);

// Inserts the node a record line describes, placed relative to previous
// (the node inserted before it, or nullptr). skipKeys is
// RemoteSkipKeys(skipremotefiles). Returns the new node, or nullptr when the
// line names an entry that must not exist (see IsSafeEntryName).
TTreeNode *ParseRecordLine(TFileTree &tree, const QString &line, TTreeNode *previous,
                           const TRecordBases &bases, const QSet<QString> &skipKeys);

// True when the first line of file is "#" followed by directory, compared
// without regard to case.
bool RecordHeaderMatches(const QString &directory, const QString &file);
