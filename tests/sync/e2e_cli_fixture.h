#pragma once

// End-to-end tests of publishing: the built siteward-cli runs as a process,
// with SITEWARD_HOME set to a directory of the test's own, against a real FTP
// server on 127.0.0.1. The server's root is a local directory, so what a run
// published is checked on disk, byte for byte.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "support/real_ftp_server.h"
#include "support/wait_until.h"

struct TCliResult
{
    int code = -1;
    QString out;
    QString err;
    std::string Describe() const
    {
        const QString text = QStringLiteral("exit ") + QString::number(code) + QStringLiteral("\n--- stdout\n")
                             + out + QStringLiteral("--- stderr\n") + err;
        return text.toStdString();
    }
};

// Relative path -> content ("<dir>" for a directory) of every entry below root.
using TTreeSnapshot = QMap<QString, QByteArray>;

inline TTreeSnapshot SnapshotTree(const QString &root)
{
    TTreeSnapshot snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = base.relativeFilePath(info.filePath());
        if (info.isDir()) {
            snapshot.insert(rel + u'/', QByteArrayLiteral("<dir>"));
        } else {
            QFile file(info.filePath());
            snapshot.insert(rel, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>"));
        }
    }
    return snapshot;
}

// The differences of two snapshots, for a failure message; empty when equal.
inline QString DescribeDifference(const TTreeSnapshot &expected, const TTreeSnapshot &actual)
{
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("missing on server: ") + it.key();
        else if (actual.value(it.key()) != it.value())
            lines << QStringLiteral("different on server: ") + it.key()
                         + QStringLiteral(" (%1 vs %2 bytes)").arg(actual.value(it.key()).size()).arg(it.value().size());
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("extra on server: ") + it.key();
    }
    if (lines.size() > 20) {
        const int more = int(lines.size()) - 20;
        lines = lines.mid(0, 20);
        lines << QStringLiteral("... and %1 more").arg(more);
    }
    return lines.join(u'\n');
}

inline bool WriteFileAt(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFileAt(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray RandomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// Text with LF line ends (an ASCII-mode upload must leave it as it is here).
inline QByteArray RandomText(QRandomGenerator &random, int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(random.bounded(100000)) + " of the page\n";
    return text;
}

// A site of fileCount files in nested directories, with blanks and non-ASCII
// letters in names, text files (uploaded as ASCII) and binary ones.
inline void GenerateSite(const QString &root, int fileCount, quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList dirs = {
        QString(),
        QStringLiteral("css/"),
        QStringLiteral("img/"),
        QStringLiteral("img/photos 2024/"),
        QStringLiteral("img/photos 2024/été/"),
        QStringLiteral("docs/"),
        QStringLiteral("docs/中文 文档/"),
        QStringLiteral("docs/deep/er/still deeper/"),
        QStringLiteral("Ünïcödé dir/"),
        QStringLiteral("empty dir/"),
    };
    for (const QString &dir : dirs)
        QDir().mkpath(root + u'/' + dir);
    const QStringList stems = {QStringLiteral("page"), QStringLiteral("my file"), QStringLiteral("café"),
                               QStringLiteral("首页"), QStringLiteral("naïve résumé"), QStringLiteral("data")};
    const QStringList textExt = {QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".css"),
                                 QStringLiteral(".txt"), QStringLiteral(".js")};
    const QStringList binExt = {QStringLiteral(".gif"), QStringLiteral(".png"), QStringLiteral(".bin"),
                                QStringLiteral(".pdf")};
    for (int i = 0; i < fileCount; ++i) {
        // "empty dir/" stays empty.
        const QString dir = dirs[int(random.bounded(int(dirs.size()) - 1))];
        const QString stem = stems[int(random.bounded(int(stems.size())))] + u' ' + QString::number(i);
        const QString path = root + u'/' + dir + stem;
        if (random.bounded(2) == 0)
            WriteFileAt(path + textExt[int(random.bounded(int(textExt.size())))],
                        RandomText(random, int(random.bounded(1, 60))));
        else
            WriteFileAt(path + binExt[int(random.bounded(int(binExt.size())))],
                        RandomBytes(random, int(random.bounded(0, 20000))));
    }
}

class CliE2E
{
protected:
    // Starts the server; false (with the reason recorded) when it cannot.
    bool StartServer(FtpServerKind kind, const RealFtpServerOptions &options = {})
    {
        server = std::make_unique<RealFtpServer>(kind, options);
        return server->ok();
    }

    QString Local() const { return localDir.path(); }
    QString Home() const { return home.path(); }
    QString SiteFile(const QString &name, const char *ext) const
    {
        return home.path() + QStringLiteral("/site/") + name + QLatin1String(ext);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SITEWARD_HOME"), home.path());
        env.remove(QStringLiteral("SITEWARD_PASSWORD"));
        return env;
    }

    // Starts siteward-cli with args; the caller waits.
    std::unique_ptr<QProcess> Start(const QStringList &args, const QByteArray &input = {},
                                    const QProcessEnvironment *env = nullptr)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env ? *env : Environment());
        process->setProgram(QStringLiteral(SITEWARD_CLI_PATH));
        process->setArguments(args);
        process->start();
        if (!process->waitForStarted(10000))
            return process;
        if (!input.isEmpty())
            process->write(input);
        process->closeWriteChannel();
        return process;
    }

    static TCliResult Finish(QProcess &process, int timeoutMs = 30000)
    {
        TCliResult result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            result.code = -2;
        } else {
            result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
        }
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    TCliResult Cli(const QStringList &args, const QByteArray &input = {}, int timeoutMs = 30000)
    {
        std::unique_ptr<QProcess> process = Start(args, input);
        return Finish(*process, timeoutMs);
    }

    // A site on the test's server for the local directory dir (default the
    // test's own), password saved, file names kept as they are.
    // passive false makes the site use active data connections.
    void AddSite(const QString &name, const QString &dir = QString(), bool passive = true)
    {
        QStringList args{QStringLiteral("add"), name, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"), QString::number(server->port()),
                         QStringLiteral("--user"), RealFtpServer::User(),
                         QStringLiteral("--local"), dir.isEmpty() ? Local() : dir,
                         QStringLiteral("--remote"), server->homePath(),
                         QStringLiteral("--password-stdin"), QStringLiteral("--save-password"),
                         // The test servers speak plain FTP; TLS has tests of its own.
                         QStringLiteral("--plain")};
        if (!passive)
            args << QStringLiteral("--active");
        const TCliResult added = Cli(args, RealFtpServer::Password().toUtf8() + '\n');
        ASSERT_EQ(added.code, 0) << added.Describe();
        Set({QStringLiteral("--global"), QStringLiteral("filechange"), QStringLiteral("0")});
        Set({name, QStringLiteral("uselog"), QStringLiteral("1")});
    }

    void Set(const QStringList &args)
    {
        const TCliResult set = Cli(QStringList{QStringLiteral("set")} + args);
        ASSERT_EQ(set.code, 0) << set.Describe();
    }

    TCliResult Publish(const QString &name, const QStringList &more = {})
    {
        return Cli(QStringList{QStringLiteral("publish"), name} + more);
    }

    // The server's tree equals the local one (expected: default the test's
    // local directory).
    void ExpectServerMirrors(const TTreeSnapshot &expected)
    {
        const TTreeSnapshot actual = SnapshotTree(server->rootDirectory());
        EXPECT_TRUE(actual == expected) << DescribeDifference(expected, actual).toStdString();
    }
    void ExpectServerMirrorsLocal() { ExpectServerMirrors(SnapshotTree(Local())); }

    QTemporaryDir home;
    QTemporaryDir localDir;
    std::unique_ptr<RealFtpServer> server;
};

// A large file quickly: a position-dependent pattern that never repeats
// within the file, so a resume at a wrong offset cannot go unnoticed.
inline bool WriteLargeFile(const QString &path, qint64 size, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 x = seed | 1;
    for (qint64 written = 0; written < size;) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        const qint64 n = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}
