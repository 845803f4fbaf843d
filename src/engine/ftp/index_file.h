#pragma once

// Some archives keep a file of descriptions beside their files. After a
// listing such a file can be fetched to a temporary file and merged: its
// descriptions land in column 4 of the listing's info lists. Five layouts
// are recognised from their first lines; anything else is read as
// "name description" lines.

#include <QString>
#include <QStringList>

class TMFtpFileInfoList;

// Clears column 4 of both info lists, then fills it from the file. The file
// is a temporary download and is deleted once read. Always succeeds: an
// unreadable file only leaves the descriptions empty.
bool MergeIndexFile(const QString &fileName,
                    const QStringList &directories, const QStringList &files,
                    TMFtpFileInfoList &directoryInfos, TMFtpFileInfoList &fileInfos);

// The same on text already in memory (nothing is deleted).
void MergeIndexLines(const QStringList &lines,
                     const QStringList &directories, const QStringList &files,
                     TMFtpFileInfoList &directoryInfos, TMFtpFileInfoList &fileInfos);
