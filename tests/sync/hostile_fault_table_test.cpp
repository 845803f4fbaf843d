// Fault injection against the publishing flow: a real FTP server behind a
// proxy that breaks the control connection in one chosen way, then a second
// run straight to the server. For every scenario:
//   - the first run ends, and says why;
//   - every job it did not finish is still in the ".lst";
//   - no server file that differs from the local one is left unqueued (a
//     file cut off under its final name must be uploaded again);
//   - the second run completes the site: the server ends identical to the
//     local tree.

#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/job.h"
#include "sync/upload_run.h"
#include "ftp/tm_ftp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// --- The proxy ---------------------------------------------------------------

enum class Fault {
    DropBefore, // the matching command never arrives: both sides are reset
    DropAfter,  // the command goes through, then both sides are reset after a pause
    Reply,      // the command is answered by the proxy with the given line
    Silence,    // the command is swallowed and never answered
    Bytewise,   // from the matching command on, replies come one byte at a time
};

struct FaultRule
{
    QByteArray command; // prefix of the client's line, e.g. "STOR"
    int nth = 1;        // which occurrence
    Fault fault = Fault::Reply;
    QByteArray reply;   // for Reply, without CR LF
    int pauseMs = 0;    // for DropAfter
};

class FaultProxy
{
public:
    FaultProxy(quint16 target, FaultRule rule)
        : m_target(target), m_rule(std::move(rule))
    {
        m_listener.listen(QHostAddress::LocalHost);
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { Accept(); });
    }

    quint16 Port() const { return m_listener.serverPort(); }
    bool Fired() const { return m_fired; }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray pending; // client bytes not yet a whole line
    };

    void Accept()
    {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            auto pair = std::make_shared<Pair>();
            pair->client = client;
            pair->server = new QTcpSocket(client);
            QObject::connect(pair->server, &QTcpSocket::readyRead, client, [this, pair] {
                if (!pair->client || !pair->server)
                    return;
                if (m_bytewise)
                    Trickle(pair, pair->server->readAll());
                else
                    pair->client->write(pair->server->readAll());
            });
            QObject::connect(pair->server, &QTcpSocket::disconnected, client, [pair] {
                if (pair->client)
                    pair->client->disconnectFromHost();
            });
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, pair] { FromClient(pair); });
            QObject::connect(client, &QTcpSocket::disconnected, client, [pair] {
                if (pair->server)
                    pair->server->disconnectFromHost();
                if (pair->client)
                    pair->client->deleteLater();
            });
            pair->server->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    void FromClient(const std::shared_ptr<Pair> &pair)
    {
        if (!pair->client)
            return;
        pair->pending += pair->client->readAll();
        qsizetype end;
        while ((end = pair->pending.indexOf('\n')) >= 0) {
            const QByteArray line = pair->pending.left(end + 1);
            pair->pending.remove(0, end + 1);
            if (!m_fired && line.startsWith(m_rule.command) && ++m_seen == m_rule.nth) {
                m_fired = true;
                switch (m_rule.fault) {
                case Fault::DropBefore:
                    Reset(pair);
                    return;
                case Fault::DropAfter:
                    pair->server->write(line);
                    QTimer::singleShot(m_rule.pauseMs, pair->client, [pair] { Reset(pair); });
                    continue;
                case Fault::Reply:
                    pair->client->write(m_rule.reply + "\r\n");
                    continue;
                case Fault::Silence:
                    continue;
                case Fault::Bytewise:
                    m_bytewise = true;
                    break;
                }
            }
            if (pair->server)
                pair->server->write(line);
        }
    }

    // One byte per turn of the loop, a millisecond apart.
    void Trickle(const std::shared_ptr<Pair> &pair, const QByteArray &bytes)
    {
        m_trickle += bytes;
        if (m_trickling)
            return;
        m_trickling = true;
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, pair, step] {
            if (!pair->client || m_trickle.isEmpty()) {
                m_trickling = false;
                return;
            }
            pair->client->write(m_trickle.left(1));
            pair->client->flush();
            m_trickle.remove(0, 1);
            QTimer::singleShot(1, pair->client, *step);
        };
        (*step)();
    }

    static void Reset(const std::shared_ptr<Pair> &pair)
    {
        if (pair->server)
            pair->server->abort();
        if (pair->client)
            pair->client->abort();
    }

    QTcpServer m_listener;
    quint16 m_target;
    FaultRule m_rule;
    int m_seen = 0;
    bool m_fired = false;
    bool m_bytewise = false;
    bool m_trickling = false;
    QByteArray m_trickle;
};

// --- The site ------------------------------------------------------------------

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed + i / 251) & 0xff);
    return bytes;
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative path -> content ("<dir>" for directories).
QMap<QString, QByteArray> Snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QString rel = base.relativeFilePath(it.filePath());
        out.insert(it.fileInfo().isDir() ? rel + u'/' : rel,
                   it.fileInfo().isDir() ? QByteArray("<dir>") : ReadAll(it.filePath()));
    }
    return out;
}

// Three pages, a bigger file, and two directories.
void MakeSite(const QString &root, int bigBytes)
{
    WriteAll(root + QStringLiteral("index.htm"), "<html>home</html>\n");
    WriteAll(root + QStringLiteral("big.bin"), Pattern(bigBytes, 1));
    WriteAll(root + QStringLiteral("css/site.css"), "body { color: black }\n");
    WriteAll(root + QStringLiteral("img/logo.gif"), Pattern(30000, 2));
    WriteAll(root + QStringLiteral("img/photo.jpg"), Pattern(90000, 3));
}

struct RunResult
{
    bool ended = false;
    QStringList statuses;
    QString messages;
    QByteArray list;
    QStringList unfinished; // remote paths of jobs not done
};

// One unattended run of the site at port; ends when the run has asked to
// close or has gone idle without a connection.
RunResult RunSite(const QString &siteName, const QString &local, const QString &remoteDir, quint16 port)
{
    RunResult result;
    TUploadRun run;
    int closes = 0;
    run.OnStatus = [&](TUploadRun *, const QString &text) { result.statuses << text; };
    run.OnCloseRequest = [&](TUploadRun *) { ++closes; };
    run.OnConfirmDelete = [](TUploadRun *, const QString &) { return TDeleteAnswer::Ok; };
    run.LoadSite(siteName);
    TSiteInfo &site = run.Site();
    site.host = QStringLiteral("127.0.0.1");
    site.port = port;
    site.user = QString::fromLatin1(RealFtpServer::User);
    site.passwd = QString::fromLatin1(RealFtpServer::Password);
    site.localdir = local;
    site.remotedir = remoteDir;
    site.mirrorsite.clear();
    site.errortimes = 1;
    site.neverdel = false;
    site.notdelexe = false;
    site.successjob = false;
    site.autoclose = true;
    site.autohangup = site.autoshutdown = false;
    site.saveserverdir = true;
    site.uselog = true;
    site.disablecommand = true;
    site.commandlist.clear();
    site.comparetype = 1;
    site.judgelen = true;
    site.judgedate = false;
    site.judgespecialdate = false;
    site.onlyarchive = false;
    site.filechange = 0;
    site.skiplocalfiles.clear();
    site.skipremotefiles.clear();
    site.skipheaddir.clear();
    site.skiphead = true;
    site.filterext.clear();
    site.ascfileext.clear();
    run.Ftp().SetPassive(true);
    run.Ftp().SetTimeOutConnect(3); // also the bound on a reply
    run.SetSaveCoalesceMs(0);
    run.SetIdleTickMs(100);
    run.ScanLocal();
    run.StartAutoRun(true);
    // Ended: it asked to close, or nothing is connected or running any more
    // (checked twice, a moment apart, so a reconnect is not taken for an end).
    auto quiet = [&] {
        return !run.Uploading() && !run.Ftp().Busy() && !run.Ftp().FtpConnected();
    };
    result.ended = waitUntil([&] {
        if (closes > 0)
            return true;
        if (!quiet())
            return false;
        spinFor(300);
        return quiet();
    }, 30000);
    result.messages = run.Messages().Text();
    result.list = ReadAll(run.Site().LstFileName());
    for (int row = 0; row < run.Jobs().Count(); ++row) {
        const TUploadJob *job = run.Jobs().At(row);
        if (job->State != JobDone)
            result.unfinished << job->RemotePath();
    }
    if (run.Ftp().FtpConnected()) {
        run.Disconnect();
        waitUntil([&] { return !run.Ftp().FtpConnected(); }, 5000);
    }
    return result;
}

struct Scenario
{
    const char *name;
    FaultRule rule;
    int bigBytes = 300 * 1024; // big.bin, the first file uploaded
};

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> out = {
        {"DropDuringLogin", {"PASS", 1, Fault::DropBefore, {}, 0}},
        {"DropDuringListing", {"LIST", 1, Fault::DropAfter, {}, 0}},
        {"DropBetweenJobs", {"STOR", 2, Fault::DropBefore, {}, 0}},
        // Big enough that the STOR is still running when the connection goes.
        {"DropInTheMiddleOfStor", {"STOR", 1, Fault::DropAfter, {}, 15}, 48 * 1024 * 1024},
        {"DropAtFirstMkd", {"MKD", 1, Fault::DropBefore, {}, 0}},
        {"NoReplyToStor", {"STOR", 1, Fault::Silence, {}, 0}},
        {"NoReplyToList", {"LIST", 1, Fault::Silence, {}, 0}},
        {"RepliesOneByteAtATime", {"USER", 1, Fault::Bytewise, {}, 0}},
        {"MegabyteReplyLine", {"MKD", 1, Fault::Reply, "257 " + QByteArray(1024 * 1024, 'x'), 0}},
        {"PasvPointingElsewhere", {"PASV", 2, Fault::Reply, "227 Entering Passive Mode (10,1,2,3,4,5).", 0}},
    };
    static const char *const codes[] = {"421", "425", "426", "450", "451", "452", "530", "550", "552", "553"};
    static std::vector<std::string> names; // the names must outlive the table
    names.reserve(60);
    for (const char *command : {"STOR", "MKD", "LIST", "PASV"}) {
        for (const char *code : codes) {
            names.push_back(std::string(command) + "Answered" + code);
            out.push_back({names.back().c_str(),
                           {command, 1, Fault::Reply, QByteArray(code) + " Injected failure " + code, 0}});
        }
    }
    return out;
}

class FaultTable : public testing::TestWithParam<Scenario>
{
};

TEST_P(FaultTable, RunEndsKeepsItsWorkAndTheNextRunCompletesTheSite)
{
    const Scenario &scenario = GetParam();
    RealFtpServer server(FtpServerKind::Pyftpdlib);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir localDir;
    const QString local = localDir.path() + u'/';
    MakeSite(local, scenario.bigBytes);
    const QString siteName = QStringLiteral("fault_") + QString::fromLatin1(scenario.name);
    QDir().mkpath(SiteDir());
    for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));

    FaultProxy proxy(server.port(), scenario.rule);
    const RunResult first = RunSite(siteName, local, server.homePath(), proxy.Port());
    ASSERT_TRUE(proxy.Fired()) << "the fault never happened";
    ASSERT_TRUE(first.ended) << "the run never ended\n" << first.messages.toStdString();

    if (qEnvironmentVariableIsSet("HOSTILE_TRACE")) {
        std::printf("--- messages\n%s\n--- list\n%s--- server after the first run\n",
                    qPrintable(first.messages.right(3000)), first.list.constData());
        const auto server1 = Snapshot(server.rootDirectory());
        for (auto it = server1.cbegin(); it != server1.cend(); ++it)
            std::printf("%s %lld\n", qPrintable(it.key()), qlonglong(it.value().size()));
    }

    // It says why.
    if (scenario.rule.fault == Fault::Reply && scenario.rule.reply.size() < 100) {
        EXPECT_TRUE(first.messages.contains(QString::fromLatin1(scenario.rule.reply)))
            << first.messages.toStdString();
    }
    EXPECT_FALSE(first.statuses.isEmpty());

    // Every unfinished job is in the list file.
    for (const QString &remote : first.unfinished)
        EXPECT_TRUE(first.list.contains(("," + remote).toUtf8()))
            << remote.toStdString() << " is missing from the list:\n" << first.list.toStdString();

    // A server file that differs from the local one is queued again.
    const auto localFiles = Snapshot(local);
    const auto serverAfterFirst = Snapshot(server.rootDirectory());
    for (auto it = serverAfterFirst.cbegin(); it != serverAfterFirst.cend(); ++it) {
        if (localFiles.contains(it.key()) && localFiles.value(it.key()) != it.value()) {
            EXPECT_TRUE(first.list.contains(it.key().toUtf8()))
                << it.key().toStdString() << " is cut off on the server (" << it.value().size()
                << " bytes) and not queued:\n" << first.list.toStdString();
        }
    }

    // The next run completes the site.
    const RunResult second = RunSite(siteName, local, server.homePath(), server.port());
    ASSERT_TRUE(second.ended) << second.messages.toStdString();
    const auto serverAfterSecond = Snapshot(server.rootDirectory());
    EXPECT_EQ(serverAfterSecond.keys(), localFiles.keys()) << second.messages.toStdString();
    for (auto it = localFiles.cbegin(); it != localFiles.cend(); ++it)
        EXPECT_TRUE(serverAfterSecond.value(it.key()) == it.value()) << it.key().toStdString() << " differs";
    EXPECT_TRUE(second.unfinished.isEmpty()) << second.unfinished.join(u' ').toStdString();
}

// The site's list and record cannot be written (as on a full or read-only
// disk; a directory in their place stops even root): the run says so, the
// server still gets the site, and once the files can be written again the
// next run finds nothing left to do.
TEST(FaultTableDisk, UnwritableListAndRecordAreReportedAndTheNextRunCopes)
{
    RealFtpServer server(FtpServerKind::Pyftpdlib);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir localDir;
    const QString local = localDir.path() + u'/';
    MakeSite(local, 100000);
    const QString siteName = QStringLiteral("fault_unwritable");
    QDir().mkpath(SiteDir());
    for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"}) {
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));
        QDir(SiteDir() + siteName + QLatin1String(ext)).removeRecursively();
    }
    for (const char *ext : {".lst", ".rdr", ".ldr"})
        ASSERT_TRUE(QDir().mkpath(SiteDir() + siteName + QLatin1String(ext) + QStringLiteral("/blocked")));

    QStringList fileErrors;
    {
        TUploadRun run;
        run.OnFileError = [&](TUploadRun *, const QString &file) { fileErrors << file; };
        run.LoadSite(siteName);
        TSiteInfo &site = run.Site();
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port();
        site.user = QString::fromLatin1(RealFtpServer::User);
        site.passwd = QString::fromLatin1(RealFtpServer::Password);
        site.localdir = local;
        site.remotedir = server.homePath();
        site.autoclose = true;
        site.disablecommand = true;
        site.saveserverdir = true;
        site.skiphead = true;
        run.Ftp().SetPassive(true);
        run.Ftp().SetTimeOutConnect(3);
        run.SetSaveCoalesceMs(0);
        int closes = 0;
        run.OnCloseRequest = [&](TUploadRun *) { ++closes; };
        run.ScanLocal();
        run.StartAutoRun(true);
        ASSERT_TRUE(waitUntil([&] { return closes > 0; }, 30000)) << run.Messages().Text().toStdString();
    }
    EXPECT_FALSE(fileErrors.isEmpty()) << "a file that could not be written went unreported";

    for (const char *ext : {".lst", ".rdr", ".ldr"})
        QDir(SiteDir() + siteName + QLatin1String(ext)).removeRecursively();
    const RunResult second = RunSite(siteName, local, server.homePath(), server.port());
    ASSERT_TRUE(second.ended) << second.messages.toStdString();
    EXPECT_TRUE(second.unfinished.isEmpty()) << second.unfinished.join(u' ').toStdString();
    EXPECT_EQ(Snapshot(server.rootDirectory()), Snapshot(local));
}

INSTANTIATE_TEST_SUITE_P(Publish, FaultTable, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
