/*
 * Sets up what every fuzz target shares and gives the targets their small helpers. FuzzInit must
 * run first: it creates the temporary directory that FuzzDirectory and FuzzWriteFile build their
 * paths on, and points the program's home and cache there before the application object exists.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *g_dir = nullptr;

} // namespace

void FuzzInit()
{
    // When an application object already exists nothing is set up again, so a repeated call
    // creates no second directory.
    if (QCoreApplication::instance())
        return;
    // Kept for the life of the process: libFuzzer never returns from main.
    static int argc = 1;
    static char name[] = "siteward-fuzz";
    static char *argv[] = {name, nullptr};
    // QTemporaryDir replaces the XXXXXX with a unique suffix, so fuzz processes running side by
    // side get separate directories.
    g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/siteward-fuzz-XXXXXX"));
    // Set before the application object is created, so the program's own code finds its folders
    // inside the temporary directory.
    qputenv("SITEWARD_HOME", (g_dir->path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (g_dir->path() + QStringLiteral("/cache")).toLocal8Bit());
    QDir().mkpath(g_dir->path() + QStringLiteral("/home/site"));
    QDir().mkpath(g_dir->path() + QStringLiteral("/cache"));
    QDir().mkpath(g_dir->path() + QStringLiteral("/work"));
    new QCoreApplication(argc, argv);
    // The engine's warnings would drown libFuzzer's own output.
    qSetMessagePattern(QString());
    // Every message is dropped except a fatal one, which aborts so that libFuzzer keeps the input
    // that caused it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type == QtFatalMsg)
            std::abort();
    });
    // Remove the directory when the run ends normally.
    std::atexit([] { delete g_dir; g_dir = nullptr; });
}

QString FuzzDirectory()
{
    // Needs FuzzInit first: g_dir stays null until then.
    return g_dir->path() + QStringLiteral("/work/");
}

QString FuzzWriteFile(const QString &name, const uint8_t *data, size_t size)
{
    return FuzzWriteFile(name, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}

QString FuzzWriteFile(const QString &name, const QByteArray &bytes)
{
    const QString path = FuzzDirectory() + name;
    QFile file(path);
    // A failed open or a short write ends the run through FuzzFail instead of letting a target
    // read a partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size())
        FuzzFail("scratch file written", path);
    return path;
}

void FuzzFail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "\n*** fuzz invariant broken: %s\n*** %s\n", what,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

QList<QByteArray> FuzzSplit(const uint8_t *data, size_t size, char separator)
{
    // Empty input gives one empty part and a trailing separator a trailing empty part, so callers
    // that index parts must check the count.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split(separator);
}

bool FuzzHasControl(const QString &text)
{
    for (QChar c : text) {
        // Only UTF-16 code units below 0x20 and 0x7F count, so the controls 0x80 to 0x9F are not
        // reported.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool FuzzSkipKnown(const char *tag)
{
    // Read once, on the first call: a later change to the environment is not seen.
    static const QList<QByteArray> tags = qgetenv("FUZZ_SKIP_KNOWN").split(',');
    return tags.contains(QByteArray(tag));
}
