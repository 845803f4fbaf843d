/*
 * Works out the entries that the site dialog's extension and skip-path lists gain: from a typed
 * comma-separated answer, from a set of candidates, or from the files of a directory tree. Each
 * function adds only entries the list lacks, in the order they are met.
 */
#include "settings/extension_lists.h"

#include <QDirIterator>
#include <QSet>

QStringList ExtensionsToAdd(const QStringList &list, const QString &answer)
{
    QStringList added;
    // Example: the answer " TXT, .htm,,txt" gives ".txt" and ".htm". The empty piece is dropped,
    // and the second "txt" is already in added.
    const QStringList pieces = answer.toLower().split(QLatin1Char(','));
    for (QString piece : pieces) {
        piece = piece.trimmed();
        if (piece.isEmpty())
            continue;
        if (!piece.startsWith(QLatin1Char('.')))
            piece.prepend(QLatin1Char('.'));
        if (!list.contains(piece) && !added.contains(piece))
            added << piece;
    }
    return added;
}

QStringList MissingEntries(const QStringList &list, const QStringList &candidates, Qt::CaseSensitivity cs)
{
    QStringList missing;
    for (const QString &c : candidates) {
        if (!list.contains(c, cs) && !missing.contains(c, cs))
            missing << c;
    }
    return missing;
}

QString FileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Example: "Archive.TAR.GZ" gives ".gz"; ".profile" has its only dot at 0 and gives the whole
    // name.
    return dot < 0 ? QString() : fileName.mid(dot).toLower();
}

void ScanExtensions(const QString &directory, QStringList &found)
{
    if (directory.isEmpty())
        return;
    // seen starts as a copy of found, so each file costs one hash look-up instead of a scan of the
    // list.
    QSet<QString> seen(found.cbegin(), found.cend());
    // Subdirectories without FollowSymlinks: a link back up cannot loop.
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A file without a dot gives an empty extension, which is added once like any other.
        const QString ext = FileExtension(it.fileName());
        if (!seen.contains(ext)) {
            seen.insert(ext);
            found << ext;
        }
    }
}
