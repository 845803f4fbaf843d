/*
 * Lists, in order, the program's directory, a share/doc folder relative to it and the source
 * tree's doc folder fixed at build time, and finds a shipped document in the first of them that
 * holds it.
 */
#include "platform/documentation.h"

#include "platform/program_paths.h"

#include <QDir>
#include <QFileInfo>

QStringList DocumentationDirs()
{
    const QString exe = ExecutableDir();
    QStringList dirs{
        exe,
        QDir::cleanPath(exe + QStringLiteral("../share/doc/siteward")) + u'/',
        QDir::cleanPath(QStringLiteral(SITEWARD_SOURCE_DOC_DIR)) + u'/',
    };
    dirs.removeDuplicates();
    return dirs;
}

QString ShippedDocument(const QString &name)
{
    for (const QString &dir : DocumentationDirs()) {
        const QFileInfo info(dir + name);
        if (info.exists())
            return info.absoluteFilePath();
    }
    return QString();
}
