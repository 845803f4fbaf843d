#pragma once

// The "archive" flag of a local file, for the onlyarchive compare rule.
//
// This platform has no archive attribute. A file counts as "archive set"
// (changed since its last upload) unless its user extended attribute
// user.siteward.archived holds the size and modification time the file has
// now; a successful upload writes that attribute. On a file system without
// extended attributes every file counts as set, so nothing is missed.

#include <QString>

#include <ctime>

// The name of the extended attribute.
inline constexpr const char *ArchiveAttributeName = "user.siteward.archived";

// True when the file counts as changed since its last upload. A file that
// cannot be read (missing, no permission) counts as not set.
bool ArchiveAttributeSet(const QString &path);

// Clears the flag after a successful upload by recording the file's
// current size and modification time. False when the file cannot be read
// or the file system keeps no extended attributes.
bool ResetArchiveAttribute(const QString &path);
// The same for the file name in the folder dir (which ends with "/").
bool ResetArchiveAttribute(QStringView dir, QStringView name);
// The same with the size and modification time the file had when it was
// sent: a file changed while its upload was finishing then still counts
// as changed.
bool ResetArchiveAttribute(QStringView dir, QStringView name, qint64 size, const struct timespec &modified);
