#pragma once

// The site dialog's lists of file-name extensions and of skipped paths:
// what a typed answer adds, what an import or a selection appends, and the
// extensions a directory tree holds.

#include <QString>
#include <QStringList>

// The extensions a typed answer adds to list: the answer lower-cased, split
// at every comma, each piece trimmed, empty pieces dropped, "." put in
// front of a piece that lacks one; a piece list (or an earlier piece)
// already holds is left out. In the answer's order.
QStringList ExtensionsToAdd(const QStringList &list, const QString &answer);

// The entries of candidates that list lacks, in candidates' order, each
// once. Compared exactly, or without regard to case.
QStringList MissingEntries(const QStringList &list, const QStringList &candidates,
                           Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The extension of a file name as the import lists it: from the last "."
// on, dot included, lower-cased; empty when the name has no ".".
QString FileExtension(const QString &fileName);

// Adds to found the extension of every file below directory (the whole
// tree, hidden files too; links to directories are not followed) that
// found lacks, in the order met. Nothing for an empty or missing directory.
void ScanExtensions(const QString &directory, QStringList &found);
