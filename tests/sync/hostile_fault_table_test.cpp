// Faults on the control connection during a publishing run, against real
// servers behind a FaultProxy: drops, refusals, silence, slow and huge
// replies. See fault_row_check.h for what every row must hold.

#include "fault_row_check.h"

#include "ftp/tm_ftp.h"
#include "platform/program_paths.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/run/upload_run.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::vector<FaultRow> ControlRows()
{
    std::vector<FaultRow> out = {
        {"DropDuringLogin", {"PASS", 1, Fault::DropBefore}},
        {"DropDuringListing", {"LIST", 1, Fault::DropAfter}},
        {"DropBetweenJobs", {"STOR", 2, Fault::DropBefore}},
        // Big enough that the STOR is still running when the connection goes.
        {"DropInTheMiddleOfStor", {"STOR", 1, Fault::DropAfter, {}, 15}, 48 * 1024 * 1024},
        {"DropAtFirstMkd", {"MKD", 1, Fault::DropBefore}},
        {"NoReplyToStor", {"STOR", 1, Fault::Silence}},
        {"NoReplyToList", {"LIST", 1, Fault::Silence}},
        {"RepliesOneByteAtATime", {"USER", 1, Fault::Bytewise}},
        {"MegabyteReplyLine", {"MKD", 1, Fault::Reply, "257 " + QByteArray(1024 * 1024, 'x')}},
        {"PasvPointingElsewhere", {"PASV", 2, Fault::Reply, "227 Entering Passive Mode (10,1,2,3,4,5)."}},
    };
    static const char *const codes[] = {"421", "425", "426", "450", "451", "452", "530", "550", "552", "553"};
    static std::vector<std::string> names; // the names must outlive the table
    names.reserve(60);
    for (const char *command : {"STOR", "MKD", "LIST", "PASV"}) {
        for (const char *code : codes) {
            names.push_back(std::string(command) + "Answered" + code);
            out.push_back({names.back().c_str(),
                           {command, 1, Fault::Reply, QByteArray(code) + " Injected failure " + code}});
        }
    }
    return out;
}

// Every row would take minutes on each server: pyftpdlib gets the whole
// table, the other servers one row of each kind of fault (and one refusal of
// each command).
std::vector<FaultCase> FaultTableCases()
{
    const std::vector<FaultRow> rows = ControlRows();
    std::vector<FaultCase> out = FaultCases(rows, {FtpServerKind::Pyftpdlib});
    static const char *const representative[] = {
        "DropBetweenJobs", "DropInTheMiddleOfStor", "NoReplyToStor", "RepliesOneByteAtATime",
        "MegabyteReplyLine", "PasvPointingElsewhere", "STORAnswered452", "MKDAnswered550",
        "LISTAnswered450", "PASVAnswered421",
    };
    std::vector<FaultRow> some;
    for (const FaultRow &row : rows) {
        for (const char *name : representative) {
            if (std::string(row.name) == name)
                some.push_back(row);
        }
    }
    for (const FaultCase &fault :
         FaultCases(some, {FtpServerKind::Vsftpd, FtpServerKind::PureFtpd, FtpServerKind::Proftpd}))
        out.push_back(fault);
    return out;
}

class FaultTable : public testing::TestWithParam<FaultCase>
{
};

TEST_P(FaultTable, RunEndsKeepsItsWorkAndTheNextRunCompletesTheSite)
{
    CheckFaultCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Publish, FaultTable, testing::ValuesIn(FaultTableCases()),
                         [](const testing::TestParamInfo<FaultCase> &info) { return FaultCaseName(info.param); });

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
    ForgetSite(siteName);
    for (const char *ext : {".lst", ".rdr", ".ldr"})
        ASSERT_TRUE(QDir().mkpath(SiteDir() + siteName + QLatin1String(ext) + QStringLiteral("/blocked")));

    QStringList fileErrors;
    {
        TUploadRun run;
        run.Events().OnFileError = [&](TUploadRun *, const QString &file) { fileErrors << file; };
        run.LoadSite(siteName);
        TSiteInfo &site = run.Site();
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port();
        site.user = RealFtpServer::User();
        site.passwd = RealFtpServer::Password();
        site.localdir = local;
        site.remotedir = server.homePath();
        site.autoclose = true;
        site.disablecommand = true;
        site.saveserverdir = true;
        site.skiphead = true;
        site.passive = true;
        run.Ftp().SetTimeOutConnect(3);
        run.SetSaveCoalesceMs(0);
        int closes = 0;
        run.Events().OnCloseRequest = [&](TUploadRun *) { ++closes; };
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

} // namespace
