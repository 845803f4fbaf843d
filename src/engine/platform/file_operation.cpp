/*
 * Carries out a TFileOperation: Execute splits and wildcard-expands Source, works out one target
 * path per source item, then hands each item to DeleteItem or TransferItem, asking the abort check
 * before each. Every failure goes through Fail, which keeps the first failure's code as the result
 * and appends one line per failed item, so later items still run after an earlier one fails. The
 * file-level helpers copy and remove whole trees, find free collision names and move items to the
 * trash.
 */
#include "platform/file_operation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool Exists(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symbolic link counts too: exists() follows the link and says false, yet the name
    // is taken.
    return info.exists() || info.isSymLink();
}

bool HasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// The items a source names: itself, or the entries its wildcard matches.
QStringList Expand(const QString &source, bool filesOnly)
{
    const QFileInfo info(source);
    if (!HasWildcard(info.fileName()))
        return {source};
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (!filesOnly)
        filters |= QDir::Dirs;
    QStringList items;
    const QDir dir = info.dir();
    for (const QString &name : dir.entryList({info.fileName()}, filters, QDir::Name))
        items << dir.filePath(name);
    return items;
}

bool RemoveItem(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link to a directory is removed as a link; only a real directory loses its
    // contents.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool CopyItem(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (info.isSymLink())
        return QFile::link(info.symLinkTarget(), target);
    if (!info.isDir())
        return QFile::copy(source, target);
    // mkdir fails on an existing target, so a directory copy never merges into one.
    if (!QDir().mkdir(target))
        return false;
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool ok = true;
    while (it.hasNext()) {
        it.next();
        // ok goes last so one failed entry does not stop the copying of the rest.
        ok = CopyItem(it.filePath(), target + u'/' + it.fileName()) && ok;
    }
    return ok;
}

// A directory must not go into itself.
bool Inside(const QString &target, const QString &source)
{
    const QString s = QFileInfo(source).absoluteFilePath();
    const QString t = QFileInfo(target).absoluteFilePath();
    // The slash keeps /a/bc from counting as inside /a/b, while /a/b/c is.
    return t == s || t.startsWith(s + u'/');
}

} // namespace

QStringList SplitFileList(const QString &list)
{
    QStringList items;
    for (const QString &item : list.split(u';')) {
        const QString path = item.trimmed();
        if (!path.isEmpty())
            items << path;
    }
    return items;
}

QString FreeCollisionName(const QString &dir, const QString &name)
{
    // The suffix starts at the last dot that does not begin the name, so
    // ".htaccess" becomes ".htaccess (2)" and "a.tar.gz" "a.tar (2).gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const QDir d(dir);
    for (int n = 2;; ++n) {
        // If "log.txt" and "log (2).txt" exist, the loop returns "log (3).txt".
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!Exists(d.filePath(candidate)))
            return candidate;
    }
}

bool MoveToTrash(const QString &path, QString *pathInTrash)
{
    // Qt falls back to "./files" in the working directory when the data
    // directory is missing; make sure it exists, and never accept such a
    // relative result.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    QString moved;
    if (!QFile::moveToTrash(path, &moved))
        return false;
    if (QDir::isRelativePath(moved)) {
        // The item is renamed back from the relative location before failure is reported.
        QDir().rename(moved, path);
        return false;
    }
    if (pathInTrash)
        *pathInTrash = moved;
    return true;
}

int TFileOperation::ModeCode(TFileMode mode)
{
    switch (mode) {
    case foMove: return 1;
    case foCopy: return 2;
    case foDelete: return 3;
    case foRename: return 4;
    }
    return 0;
}

void TFileOperation::Fail(int code, const QString &text)
{
    // Only the first failure sets the code: a missing item and then a refused copy give
    // FileOpNotFound and two error lines.
    if (m_result == FileOpOk)
        m_result = code;
    m_errors << text;
}

int TFileOperation::Execute()
{
    m_abortByUser = false;
    m_result = FileOpOk;
    m_errors.clear();

    QStringList sources;
    for (const QString &source : SplitFileList(Source))
        sources << Expand(source, Options.testFlag(fofFilesOnly));
    if (sources.isEmpty()) {
        Fail(FileOpNoSource, QStringLiteral("no source"));
        return m_result;
    }

    // The target of every source item.
    QStringList targets;
    if (Mode != foDelete) {
        const QStringList destinations = SplitFileList(Destination);
        // Counts are compared after wildcard expansion, so "*.txt" matching three files needs
        // three destinations.
        if (Options.testFlag(fofMultiDestFiles)) {
            if (destinations.size() != sources.size()) {
                Fail(FileOpBadTarget, QStringLiteral("one destination per source needed"));
                return m_result;
            }
            targets = destinations;
        } else if (destinations.size() != 1 || (Mode == foRename && sources.size() != 1)) {
            Fail(FileOpBadTarget, QStringLiteral("bad destination: %1").arg(Destination));
            return m_result;
        } else if (Mode == foRename) {
            const QString &d = destinations.first();
            // A bare name renames within the source's directory: "/x/a.txt" with "b.txt" gives
            // "/x/b.txt".
            targets << (d.contains(u'/') ? d : QFileInfo(sources.first()).dir().filePath(d));
        } else {
            QString d = destinations.first();
            // Several sources, an existing directory or a trailing slash make the destination a
            // directory, created if missing, that receives every item under its own name;
            // otherwise the single source takes the destination path itself.
            const bool intoDir = QFileInfo(d).isDir() || sources.size() > 1 || d.endsWith(u'/');
            if (intoDir) {
                if (!QDir().mkpath(d)) {
                    Fail(FileOpBadTarget, QStringLiteral("cannot create %1").arg(d));
                    return m_result;
                }
                for (const QString &s : sources)
                    targets << QDir(d).filePath(QFileInfo(s).fileName());
            } else {
                // Every branch leaves targets as long as sources: here there is exactly one
                // source, since more would have chosen the directory.
                targets << d;
            }
        }
    }

    for (qsizetype i = 0; i < sources.size(); ++i) {
        // An abort stops before the current item; items already done stay done.
        if (m_abortCheck && m_abortCheck()) {
            m_abortByUser = true;
            Fail(FileOpAborted, QStringLiteral("aborted"));
            break;
        }
        const QString &source = sources[i];
        if (!Exists(source)) {
            Fail(FileOpNotFound, QStringLiteral("not found: %1").arg(source));
            // A missing item fails alone and the rest go on.
            continue;
        }
        if (Mode == foDelete)
            DeleteItem(source);
        else
            TransferItem(source, targets[i]);
    }
    return m_result;
}

int TFileOperation::DeleteItem(const QString &path)
{
    // With fofAllowUndo the item goes to the trash, otherwise it is removed for good, a directory
    // with its whole tree.
    const bool ok = Options.testFlag(fofAllowUndo) ? MoveToTrash(path) : RemoveItem(path);
    if (!ok) {
        Fail(FileOpFailed, QStringLiteral("cannot delete %1").arg(path));
        return FileOpFailed;
    }
    return FileOpOk;
}

int TFileOperation::TransferItem(const QString &source, const QString &wanted)
{
    QString target = wanted;
    const QFileInfo sourceInfo(source);
    // A copy onto itself is not caught here and goes on to the collision handling, where
    // fofRenameOnCollision makes a "name (2)" copy and anything else fails.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()
        && Mode != foCopy)
        return FileOpOk; // renaming or moving onto itself changes nothing
    // A directory may not go into its own subtree, e.g. /a/b to /a/b/c; the identical path is left
    // to the collision handling.
    if (sourceInfo.isDir() && !sourceInfo.isSymLink() && Inside(target, source)
        && QFileInfo(source).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        Fail(FileOpBadTarget, QStringLiteral("%1 is inside %2").arg(target, source));
        return FileOpBadTarget;
    }
    if (Exists(target)) {
        const QFileInfo t(target);
        if (Options.testFlag(fofRenameOnCollision)) {
            target = t.dir().filePath(FreeCollisionName(t.path(), t.fileName()));
        } else if (Options.testFlag(fofNoConfirmation) && !t.isDir() && !sourceInfo.isDir()
                   && t.absoluteFilePath() != sourceInfo.absoluteFilePath()) {
            if (!QFile::remove(target)) {
                Fail(FileOpFailed, QStringLiteral("cannot replace %1").arg(target));
                return FileOpFailed;
            }
        } else {
            Fail(FileOpCollision, QStringLiteral("%1 exists").arg(target));
            return FileOpCollision;
        }
    }

    bool ok = false;
    switch (Mode) {
    case foCopy:
        ok = CopyItem(source, target);
        break;
    case foMove:
        // A rename when both lie on one file system, else copy and remove.
        ok = QDir().rename(source, target) || (CopyItem(source, target) && RemoveItem(source));
        break;
    case foRename:
        ok = QDir().rename(source, target);
        break;
    case foDelete:
        break;
    }
    if (!ok) {
        Fail(FileOpFailed, QStringLiteral("cannot %1 %2 to %3")
                               .arg(Mode == foCopy ? QStringLiteral("copy") : QStringLiteral("move"),
                                    source, target));
        return FileOpFailed;
    }
    return FileOpOk;
}
