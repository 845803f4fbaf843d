/*
 * Computes two directories once and derives every other path by appending a name to one of them:
 * the state directory and the running program's directory. Current() fills the cached Paths under
 * a mutex on the first call, and ResetProgramPaths empties the cache so the next call reads the
 * environment again. ComputePaths tries SITEWARD_HOME first, then the program's directory when it
 * holds siteward.ini, then the XDG data folder, and it creates whichever it picks. LanguageDirs
 * adds one shipped language folder only when the state lives away from the program.
 */
#include "platform/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <optional>

namespace {

struct Paths
{
    QString programDir;
    QString executableDir;
};

QMutex pathsMutex;
std::optional<Paths> paths;

// Appends "/" unless the string is empty or already ends with one, so callers can join names by
// plain concatenation; an empty string stays empty rather than becoming "/".
QString WithSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString FindExecutableDir()
{
    if (QCoreApplication::instance())
        return WithSlash(QCoreApplication::applicationDirPath());
    // Before the application object exists the kernel still knows.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // symLinkTarget resolves the /proc link to the program file, and absolutePath drops the file
    // name, e.g. "/opt/sw/bin/siteward" gives "/opt/sw/bin".
    return WithSlash(QFileInfo(self.symLinkTarget()).absolutePath());
}

Paths ComputePaths()
{
    Paths p;
    p.executableDir = FindExecutableDir();
    const QString home = qEnvironmentVariable("SITEWARD_HOME");
    if (!home.isEmpty()) {
        // A relative SITEWARD_HOME is resolved against the current working directory.
        p.programDir = WithSlash(QDir(home).absolutePath());
    } else if (QFileInfo::exists(p.executableDir + QStringLiteral("siteward.ini"))) {
        p.programDir = p.executableDir;
    } else {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is treated as unset, so a value like "data" falls back to
        // ~/.local/share.
        if (data.isEmpty() || !QDir::isAbsolutePath(data))
            data = QDir::homePath() + QStringLiteral("/.local/share");
        p.programDir = WithSlash(data) + QStringLiteral("siteward/");
    }
    // Creates the directory and any missing parents each time the paths are computed, including
    // after ResetProgramPaths.
    QDir().mkpath(p.programDir);
    return p;
}

const Paths &Current()
{
    // The lock stays held through ComputePaths, so callers that arrive together on the first use
    // compute the paths only once.
    QMutexLocker lock(&pathsMutex);
    if (!paths)
        paths = ComputePaths();
    return *paths;
}

} // namespace

QString ProgramDir() { return Current().programDir; }
QString SettingsFile() { return ProgramDir() + QStringLiteral("siteward.ini"); }
QString LogFile() { return ProgramDir() + QStringLiteral("siteward.log"); }
QString SiteDir() { return ProgramDir() + QStringLiteral("site/"); }
QString LangDir() { return ProgramDir() + QStringLiteral("lang/"); }
QString ExecutableDir() { return Current().executableDir; }

QStringList LanguageDirs()
{
    QStringList dirs{LangDir()};
    // A plain string comparison; when the two are equal (a portable install), LangDir already lies
    // beside the program and no second folder is added.
    if (ProgramDir() != ExecutableDir()) {
        // The shipped files: beside the program, in the data folder of an
        // installed program (PREFIX/bin -> PREFIX/share/siteward/lang), or
        // in the source tree for a program run from its build folder.
        const QString beside = ExecutableDir() + QStringLiteral("lang/");
        // cleanPath folds the "..", e.g. "/usr/bin/" gives "/usr/share/siteward/lang".
        const QString installed = QDir::cleanPath(ExecutableDir() + QStringLiteral("../share/siteward/lang"));
        if (QFileInfo(beside).isDir())
            dirs << beside;
        else if (QFileInfo(installed).isDir())
            dirs << WithSlash(installed);
        else
            dirs << WithSlash(QStringLiteral(SITEWARD_SOURCE_LANG_DIR));
    }
    return dirs;
}

void ResetProgramPaths()
{
    QMutexLocker lock(&pathsMutex);
    paths.reset();
}
