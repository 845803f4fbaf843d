#include "fault_row_check.h"
#include "test_site_rules.h"

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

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

// An older copy of the site and pages the site no longer has: long enough
// a listing to be cut in the middle.
bool SeedServer(const RealFtpServer &server)
{
    bool ok = server.writeFile(QStringLiteral("index.htm"), "<html>old home page</html>\n")
              && server.makeDirectory(QStringLiteral("oldsub"))
              && server.writeFile(QStringLiteral("oldsub/gone.htm"), "gone\n");
    for (int i = 0; i < 40 && ok; ++i)
        ok = server.writeFile(QStringLiteral("stale-page-%1.htm").arg(i, 2, 10, QLatin1Char('0')),
                              Pattern(100 + i, i));
    return ok;
}

// A pattern of the text that tells a row's fault: the injected reply (its start, for a
// huge one), the lost session, the timeout, the failed data connection; a
// row that only slows the replies down must end as a finished run.
QString ExpectedReason(const FaultRow &row)
{
    switch (row.rule.fault) {
    case Fault::Reply:
        // A passive reply pointing elsewhere is taken as it comes; the data
        // connection that follows fails, and that is the reason.
        if (row.rule.reply.startsWith("227"))
            return QRegularExpression::escape(Str(STR_DataConnection).section(QStringLiteral("%s"), 0, 0));
        return QRegularExpression::escape(QString::fromLatin1(row.rule.reply.left(100)));
    case Fault::DropBefore:
    case Fault::DropAfter: {
        // The session is gone; the data connection of a transfer under way
        // may go first and say it.
        QStringList said;
        for (const QString &text : {Str(STR_ServerDown), Str(STR_ConnectionReset), Str(STR_ConnectionAborted),
                                    Str(STR_DataConnection).section(QStringLiteral("%s"), 0, 0)})
            said << QRegularExpression::escape(text);
        return said.join(u'|');
    }
    case Fault::Silence:
        return QRegularExpression::escape(Str(STR_ConnectTimeOut));
    case Fault::ResetData:
        // The failed data connection, unless the server's own refusal of the
        // transfer (vsftpd: "426 Failure reading network stream.") said it.
        return QRegularExpression::escape(Str(STR_DataConnection).section(QStringLiteral("%s"), 0, 0))
               + QStringLiteral("|(^|[ ,])[45]\\d\\d[ -][^\\n]*");
    case Fault::Bytewise:
        return QRegularExpression::escape(Str(STR_TransferDone));
    }
    return QString();
}

} // namespace

std::string FaultCaseName(const FaultCase &fault)
{
    std::string server = serverKindName(fault.kind).toStdString();
    server.erase(std::remove(server.begin(), server.end(), '-'), server.end());
    return server + '_' + fault.row.name + (fault.passive ? "" : "_active");
}

void PrintTo(const FaultCase &fault, std::ostream *os)
{
    *os << FaultCaseName(fault);
}

std::vector<FaultCase> FaultCases(const std::vector<FaultRow> &rows, const std::vector<FtpServerKind> &kinds,
                                  bool passive)
{
    std::vector<FaultCase> out;
    for (FtpServerKind kind : kinds) {
        for (const FaultRow &row : rows)
            out.push_back({kind, row, passive});
    }
    return out;
}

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

void MakeSite(const QString &root, int bigBytes)
{
    WriteAll(root + QStringLiteral("index.htm"), "<html>home</html>\n");
    WriteAll(root + QStringLiteral("big.bin"), Pattern(bigBytes, 1));
    WriteAll(root + QStringLiteral("css/site.css"), "body { color: black }\n");
    WriteAll(root + QStringLiteral("img/logo.gif"), Pattern(30000, 2));
    WriteAll(root + QStringLiteral("img/photo.jpg"), Pattern(90000, 3));
}

void ForgetSite(const QString &siteName)
{
    QDir().mkpath(SiteDir());
    for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"}) {
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));
        QDir(SiteDir() + siteName + QLatin1String(ext)).removeRecursively();
    }
}

RunResult RunSite(const QString &siteName, const QString &local, const QString &remoteDir, quint16 port,
                  bool passive)
{
    RunResult result;
    TUploadRun run;
    int closes = 0;
    run.Events().OnPhase = [&](TUploadRun *, TRunPhase phase) { result.statuses << RunPhaseText(phase); };
    run.Events().OnCloseRequest = [&](TUploadRun *) { ++closes; };
    run.Events().OnDeleteQuestion = [](TUploadRun *sender, TUploadJob *, const QString &) {
        sender->AnswerDelete(TDeleteAnswer::Ok);
    };
    run.LoadSite(siteName);
    TSiteInfo &site = run.Site();
    UseTestServerSite(site, port, local, remoteDir);
    site.errortimes = 1;
    site.autoclose = true;
    site.saveserverdir = true;
    site.passive = passive;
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
    result.report = QString::fromUtf8(ReadAll(run.Site().RptFileName()));
    result.log = QString::fromUtf8(ReadAll(run.Site().LogFileName()));
    for (int row = 0; row < run.Jobs().Count(); ++row) {
        const TUploadJob *job = run.Jobs().At(row);
        if (job->State != JobDone)
            result.unfinished << job->RemotePath();
    }
    if (run.Ftp().FtpConnected()) {
        run.Disconnect();
        EXPECT_TRUE(waitUntil([&] { return !run.Ftp().FtpConnected(); }, 5000))
            << "the session did not end after QUIT";
    }
    return result;
}

void CheckFaultCase(const FaultCase &fault)
{
    const FaultRow &row = fault.row;
    SKIP_UNLESS_SERVER_CAN_RUN(fault.kind);
    RealFtpServer server(fault.kind);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    if (row.seedServer) {
        ASSERT_TRUE(SeedServer(server));
    }
    QTemporaryDir localDir;
    const QString local = localDir.path() + u'/';
    MakeSite(local, row.bigBytes);
    const QString siteName = QStringLiteral("fault_") + QString::fromStdString(FaultCaseName(fault));
    ForgetSite(siteName);

    const auto serverBefore = Snapshot(server.rootDirectory());
    RunResult first;
    {
        FaultProxy proxy(server.port(), row.rule);
        first = RunSite(siteName, local, server.homePath(), proxy.Port(), fault.passive);
        ASSERT_TRUE(proxy.Fired()) << "the fault never happened\n" << first.messages.toStdString();
    }
    ASSERT_TRUE(first.ended) << "the run never ended\n" << first.messages.toStdString();

    if (qEnvironmentVariableIsSet("HOSTILE_TRACE")) {
        std::printf("--- messages\n%s\n--- list\n%s--- server after the first run\n",
                    qPrintable(first.messages.right(3000)), first.list.constData());
        const auto server1 = Snapshot(server.rootDirectory());
        for (auto it = server1.cbegin(); it != server1.cend(); ++it)
            std::printf("%s %lld\n", qPrintable(it.key()), qlonglong(it.value().size()));
    }

    // It says why, in the pane and in the log.
    const QRegularExpression reason(ExpectedReason(row), QRegularExpression::MultilineOption);
    EXPECT_TRUE(first.messages.contains(reason))
        << "the pane does not say \"" << reason.pattern().left(200).toStdString() << "\":\n"
        << first.messages.right(3000).toStdString();
    EXPECT_TRUE(first.log.contains(reason)) << "the log does not say \"" << reason.pattern().left(200).toStdString() << '"';
    // A data connection reset under an upload ends its report line with the
    // reason, not with the server's last reply.
    if (row.rule.fault == Fault::ResetData && row.rule.command == "STOR") {
        EXPECT_TRUE(first.report.contains(reason)) << first.report.toStdString();
    }
    // A row that breaks nothing for good ends as a finished run.
    if (row.rule.fault == Fault::Bytewise) {
        EXPECT_TRUE(first.unfinished.isEmpty()) << first.unfinished.join(u' ').toStdString();
    }

    // Every unfinished job is in the list file.
    for (const QString &remote : first.unfinished)
        EXPECT_TRUE(first.list.contains(("," + remote).toUtf8()))
            << remote.toStdString() << " is missing from the list:\n" << first.list.toStdString();

    // A server file the run changed and that differs from the local one is
    // queued again.
    const auto localFiles = Snapshot(local);
    const auto serverAfterFirst = Snapshot(server.rootDirectory());
    for (auto it = serverAfterFirst.cbegin(); it != serverAfterFirst.cend(); ++it) {
        const bool changed = !serverBefore.contains(it.key()) || serverBefore.value(it.key()) != it.value();
        if (changed && localFiles.contains(it.key()) && localFiles.value(it.key()) != it.value()) {
            EXPECT_TRUE(first.list.contains(it.key().toUtf8()))
                << it.key().toStdString() << " is cut off on the server (" << it.value().size()
                << " bytes) and not queued:\n" << first.list.toStdString();
        }
    }

    // The next run completes the site.
    const RunResult second = RunSite(siteName, local, server.homePath(), server.port(), fault.passive);
    ASSERT_TRUE(second.ended) << second.messages.toStdString();
    const auto serverAfterSecond = Snapshot(server.rootDirectory());
    EXPECT_EQ(serverAfterSecond.keys().join(u' ').toStdString(), localFiles.keys().join(u' ').toStdString())
        << second.messages.toStdString();
    for (auto it = localFiles.cbegin(); it != localFiles.cend(); ++it)
        EXPECT_TRUE(serverAfterSecond.value(it.key()) == it.value()) << it.key().toStdString() << " differs";
    EXPECT_TRUE(second.unfinished.isEmpty()) << second.unfinished.join(u' ').toStdString();
}
