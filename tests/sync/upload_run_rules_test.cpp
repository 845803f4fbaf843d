/*
 * Checks the pure decision rules an upload run relies on, with no server and no run involved. The
 * tests cover which row is worked next, the state a finished job settles in, the attempt limit,
 * when a delete must be confirmed, which pane line an FTP info or error code yields, the rate and
 * percentage shown for a transfer, and which local paths the scan leaves out. Job rows are built
 * by hand with Row into a TJobList, and each function's answer is compared with the expected one.
 */
#include <gtest/gtest.h>

#include "lang/string_table.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run_rules.h"

namespace {

// Builds one job row with the given kind, state and attempts. The list takes it over, and the
// returned pointer lets the test change the row later. Local and remote paths are "/p/N", where N
// is the row count before the append, so the third row gets "/p/2" and no two rows share a path.
TUploadJob *Row(TJobList &jobs, TJobKind kind, TJobState state, int attempts = 0,
                const QString &caption = QStringLiteral("x.gif"))
{
    auto job = std::make_unique<TUploadJob>();
    job->Kind = kind;
    job->State = state;
    job->Attempts = attempts;
    job->Caption = caption;
    const QString path = QStringLiteral("/p/%1").arg(jobs.Count());
    return jobs.Append(std::move(job), path, path);
}

// Done and running rows are passed over. A failed row is retried only while its attempts are below
// the limit (3 here). A waiting row is taken when nothing before it qualifies.
TEST(NextEligibleJob, TakesTheFirstWaitingResumableOrRetryableJob)
{
    TJobList jobs;
    Row(jobs, JobPutBinary, JobDone);
    Row(jobs, JobPutBinary, JobRunning);
    // Attempts equal to the limit: this failed directory row is never picked.
    Row(jobs, JobMakeDir, JobFailed, 3);
    TUploadJob *retry = Row(jobs, JobMakeDir, JobFailed, 2);
    TUploadJob *waiting = Row(jobs, JobPutAscii, JobWaiting);
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), retry);
    // With the retry used up at 3 of 3, the search moves on to the waiting upload.
    retry->Attempts = 3;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), waiting);
    waiting->State = JobDone;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), nullptr);
    // A resumable row is taken even with 7 attempts against a limit of 3, so the attempt limit
    // does not hold back JobResume rows.
    TUploadJob *resume = Row(jobs, JobPutAscii, JobResume, 7);
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), resume);
}

// The last argument is neverdel. When it is set, both JobDelete and JobRemoveDir rows are passed
// over, and only the upload can be picked.
TEST(NextEligibleJob, NeverPicksADeleteWhileNeverdelIsSet)
{
    TJobList jobs;
    TUploadJob *del = Row(jobs, JobDelete, JobWaiting);
    TUploadJob *rmd = Row(jobs, JobRemoveDir, JobWaiting);
    TUploadJob *put = Row(jobs, JobPutBinary, JobWaiting);
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), del);
    EXPECT_EQ(NextEligibleJob(jobs, 3, true), put);
    put->State = JobDone;
    EXPECT_EQ(NextEligibleJob(jobs, 3, true), nullptr);
    del->State = JobDone;
    // Once the delete is done and neverdel is off, the remove-dir row behind it becomes the first
    // eligible row.
    EXPECT_EQ(NextEligibleJob(jobs, 3, false), rmd);
}

// A run walks the list once: the search resumes at the last pick, retries a
// failed job in place, and still finds a row above it that became eligible.
TEST(NextEligibleJob, ACursorWalksTheListOnceAndWrapsForEditedRows)
{
    TJobList jobs;
    TUploadJob *first = Row(jobs, JobPutBinary, JobWaiting);
    TUploadJob *mkd = Row(jobs, JobMakeDir, JobWaiting);
    TUploadJob *last = Row(jobs, JobPutBinary, JobWaiting);
    // The cursor overload keeps the index of the last pick, so each search starts there instead of
    // at row 0.
    int cursor = 0;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), first);
    first->State = JobDone;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), mkd);
    // The pick of mkd leaves the cursor on its index, 1.
    EXPECT_EQ(cursor, 1);
    mkd->State = JobFailed;
    mkd->Attempts = 1;
    // A failed row below the limit is taken again at the cursor, before anything after it.
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), mkd);
    mkd->Attempts = 3;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), last);
    last->State = JobDone;
    first->State = JobWaiting; // the user queued it again
    // Every row from the cursor on is done, so the search wraps to the top and finds the row
    // queued again there.
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), first);
    first->State = JobDone;
    EXPECT_EQ(NextEligibleJob(jobs, 3, false, cursor), nullptr);
}

// Rows read kind, succeeded, percent, attempts, expected state, with a limit of 3. Directory and
// delete jobs that fail with 0 percent go straight to JobFailed whatever their attempts. A failed
// upload becomes JobResume while attempts stay below 3 (35 percent after 2 attempts resumes, after
// 3 fails). A failed directory job with 50 percent also resumes.
TEST(FinishedJobState, SettlesEachOutcome)
{
    const struct {
        TJobKind kind;
        bool succeeded;
        int percent;
        int attempts;
        TJobState state;
    } table[] = {
        {JobPutBinary, true, 40, 1, JobDone},
        {JobMakeDir, true, 0, 1, JobDone},
        {JobMakeDir, false, 0, 1, JobFailed},
        {JobDelete, false, 0, 2, JobFailed},
        {JobRemoveDir, false, 0, 9, JobFailed},
        // A refused upload is tried again until its attempts are used up.
        {JobPutBinary, false, 0, 1, JobResume},
        {JobPutAscii, false, 35, 2, JobResume},
        {JobPutAscii, false, 35, 3, JobFailed},
        {JobPutBinary, false, 0, 4, JobFailed},
        // A directory command that made progress is resumable, as before.
        {JobMakeDir, false, 50, 1, JobResume},
    };
    for (const auto &row : table) {
        TUploadJob job;
        job.Kind = row.kind;
        job.Percent = row.percent;
        job.Attempts = row.attempts;
        // The third argument is the attempt limit, the same 3 the table rows assume.
        EXPECT_EQ(FinishedJobState(job, row.succeeded, 3), row.state)
            << row.kind << " " << row.succeeded << " " << row.percent << " " << row.attempts;
    }
}

// A positive errortimes is used as it stands; 0 falls back to 3.
TEST(AttemptLimit, FallsBackToThreeWhenUnset)
{
    TSiteInfo site;
    site.errortimes = 5;
    EXPECT_EQ(AttemptLimit(site), 5);
    site.errortimes = 0;
    EXPECT_EQ(AttemptLimit(site), 3);
}

// The last argument true makes the question go away, which the test name reads as an unattended
// run. With notdelexe set, a .gif delete is asked about. An upper-case .HTM name is not asked
// about, even with ascfileext emptied. Remove-dir jobs are never asked about, and clearing
// notdelexe stops all questions.
TEST(NeedsDeleteConfirmation, AsksOnlyForNonTextFilesInInteractiveRuns)
{
    TSiteInfo site;
    site.ascfileext.clear();
    site.notdelexe = true;
    TUploadJob job;
    job.Kind = JobDelete;
    job.Caption = QStringLiteral("logo.gif");
    EXPECT_TRUE(NeedsDeleteConfirmation(job, site, false));
    EXPECT_FALSE(NeedsDeleteConfirmation(job, site, true));
    job.Caption = QStringLiteral("INDEX.HTM");
    EXPECT_FALSE(NeedsDeleteConfirmation(job, site, false));
    job.Caption = QStringLiteral("logo.gif");
    job.Kind = JobRemoveDir;
    EXPECT_FALSE(NeedsDeleteConfirmation(job, site, false));
    job.Kind = JobDelete;
    site.notdelexe = false;
    EXPECT_FALSE(NeedsDeleteConfirmation(job, site, false));
}

// Only the resolving line joins a fixed text, a space and the given text. Replies and commands
// pass the text through unchanged, the resume, retry and resolved codes use fixed strings that
// ignore it, and the codes in the loop give no line at all.
TEST(FtpInfoMessage, ChoosesTheLineByInfoCode)
{
    const QString text = QStringLiteral("addinfo");
    EXPECT_EQ(FtpInfoMessage(ftpiResolving, QStringLiteral("ftp.example")),
              Str(STR_ResolvingAddress) + QStringLiteral(" ftp.example"));
    EXPECT_EQ(FtpInfoMessage(ftpiReply, text), text);
    EXPECT_EQ(FtpInfoMessage(ftpiCommand, text), text);
    EXPECT_EQ(FtpInfoMessage(ftpiCanResume, text), Str(STR_SupportResume));
    EXPECT_EQ(FtpInfoMessage(ftpiResumeFailed, text), Str(STR_ResumeFailed));
    EXPECT_EQ(FtpInfoMessage(ftpiCannotResume, text), Str(STR_NotSupportResume));
    EXPECT_EQ(FtpInfoMessage(ftpiRetrying, text), Str(STR_RETRYING));
    EXPECT_EQ(FtpInfoMessage(ftpiResolved, text), Str(STR_AddressResolved));
    for (FtpInfo silent : {ftpiConnected, ftpiNotConnected, ftpiBusy, ftpiProgress, ftpiTransferDone,
                           ftpiListingReady, ftpiLoggedIn, ftpiFileSize, ftpiAccessDenied,
                           ftpiListingLine, ftpiNothingToDo})
        EXPECT_TRUE(FtpInfoMessage(silent, text).isEmpty()) << silent;
}

// Codes 2 and 10 both map to the invalid-address text and are the only ones that append the
// detail. Every other listed code gives its fixed string alone.
TEST(FtpErrorMessage, ChoosesTheLineByErrorCode)
{
    const QString text = QStringLiteral(" (detail)");
    const struct { int code; StrId key; bool withText; } table[] = {
        {1, STR_NetworkDown, false},      {2, STR_InvalidAddress, true},
        {3, STR_InternalError, false},    {4, STR_GeneralWinsockError, false},
        {7, STR_ConnectTimeOut, false},   {8, STR_OutofSockets, false},
        {9, STR_NetworkUnreachable, false}, {10, STR_InvalidAddress, true},
        {11, STR_ConnectionRefused, false}, {12, STR_ProtocolError, false},
        {13, STR_Canceled, false},        {15, STR_AddressResolutionError, false},
        {17, STR_HostUnreachable, false}, {18, STR_NoServer, false},
        {19, STR_NoProxyServer, false},   {20, STR_FileOpen, false},
        {21, STR_FileWrite, false},       {22, STR_FileRead, false},
        {23, STR_FileNotFound, false},    {24, STR_TimeOut, false},
        {25, STR_ServerDown, false},      {26, STR_AccessDenied, false},
        {5, STR_ConnectionAborted, false}, {6, STR_ConnectionReset, false},
    };
    // Each code from 1 to 26 except 14 and 16 has a row. Those two, and 0, are checked below to
    // give an empty line.
    for (const auto &row : table)
        EXPECT_EQ(FtpErrorMessage(FtpError(row.code), text), Str(row.key) + (row.withText ? text : QString()))
            << row.code;
    for (int silent : {0, 14, 16})
        EXPECT_TRUE(FtpErrorMessage(FtpError(silent), text).isEmpty()) << silent;
}

// A failed data connection names the socket's reason: without it the pane of
// a reset upload ends with the server's "226" as if the file had arrived.
TEST(FtpErrorMessage, ADataConnectionFailureSaysWhy)
{
    // The socket's own reason, taken from three typical wordings, must appear inside the
    // data-connection message.
    for (const char *reason : {"Connection reset by remote side", "Connection Refused", "Connection timed out"}) {
        const QString message = FtpErrorMessage(ftpeDataConnection, QString::fromLatin1(reason));
        EXPECT_EQ(message, StrFormat(STR_DataConnection, {QString::fromLatin1(reason)}));
        EXPECT_TRUE(message.contains(QLatin1String(reason))) << message.toStdString();
    }
    // Even with no reason given, a data-connection failure still gets a line in the pane.
    EXPECT_FALSE(FtpErrorMessage(ftpeDataConnection, QString()).isEmpty());
}

// The rate is what moved over the time that really passed: a tick that
// came late (a busy loop) or early must not scale it.
TEST(RateText, ShowsBytesPerSecondOverTheRealInterval)
{
    // Rows read bytes, milliseconds, text. 2047 bytes over 2000 ms is 1023.5 B/s, still under
    // 1024, and prints as "1023". 5120 over 2000 is 2560 B/s, shown as 2560/1024 = "2.5K". 1048576
    // over 250 ms is 4194304 B/s, shown as "4096.0K", so no unit above K is used. A zero interval
    // gives rate 0 and a blank text.
    const struct { qint64 bytes; qint64 ms; const char *text; } table[] = {
        {0, 2000, ""},        {2047, 2000, "1023"}, {2048, 2000, "1.0K"}, {5120, 2000, "2.5K"},
        {5120, 1000, "5.0K"},  {6144, 4000, "1.5K"}, {1024, 500, "2.0K"},  {1000, 1000, "1000"},
        {1048576, 250, "4096.0K"}, {100, 0, ""},
    };
    for (const auto &row : table) {
        EXPECT_EQ(RateText(BytesPerSecond(row.bytes, row.ms)), QString::fromLatin1(row.text)) << row.bytes << " in " << row.ms;
        // The rate is bytes times 1000 over the real elapsed ms, and 0 when no time passed, so a
        // late or early tick cannot scale it.
        EXPECT_DOUBLE_EQ(BytesPerSecond(row.bytes, row.ms), row.ms > 0 ? row.bytes * 1000.0 / row.ms : 0.0);
    }
}

TEST(RateText, ShowsKilobytesPerSecondFromOneKilobyte)
{
    // Rate 0 gives an empty string, not "0", so an idle row's rate column stays blank.
    EXPECT_EQ(RateText(0), QString()); // no transfer: a blank column
    EXPECT_EQ(RateText(1023), QStringLiteral("1023"));
    EXPECT_EQ(RateText(1024), QStringLiteral("1.0K"));
    EXPECT_EQ(RateText(2560), QStringLiteral("2.5K"));
}

// The result is the whole percent of done over size. 512 of 2048 is 25, and a size of 0 gives -1.
TEST(ProgressPercent, IsAWholePercentOrMinusOneWithoutASize)
{
    EXPECT_EQ(ProgressPercent(512, 2048), 25);
    EXPECT_EQ(ProgressPercent(2048, 2048), 100);
    EXPECT_EQ(ProgressPercent(10, 0), -1);
    // 3·2^32 bytes of 4·2^32 must give 75; the sizes go past 32 bits, so a narrow intermediate
    // would break this row.
    EXPECT_EQ(ProgressPercent(qint64(3) << 32, qint64(4) << 32), 75); // no overflow past 4 GiB
    // More bytes than the size still reports 100.
    EXPECT_EQ(ProgressPercent(4096, 2048), 100);
}

// One case for LocalPathSkipped: an absolute path, whether it names a directory, and the expected
// answer.
struct TSkipRow
{
    const char *path;
    bool directory;
    bool skipped;
};

// The skip lists are read relative to localdir "/web/" and match without regard to case.
// "sub/secret.cfg" is kept because an entry names one path, not a name anywhere. "privateer.htm"
// is kept because "private/" must match a whole directory component. Everything under a skipped
// directory is skipped. A path outside /web/ is never skipped. Repeated slashes are read as single
// ones.
TEST(LocalPathSkipped, FollowsTheScansSkipRulesForTheEntryAndTheDirectoriesAboveIt)
{
    TSiteInfo site;
    site.localdir = QStringLiteral("/web/");
    site.skiplocalfiles = {QStringLiteral("secret.cfg"), QStringLiteral("private/")};
    site.skipheaddir = {QStringLiteral("drafts/")};
    site.skiphead = true;
    site.filterext = {QStringLiteral(".bak")};
    const TSkipRow rows[] = {
        {"/web/secret.cfg", false, true},
        {"/web/SECRET.cfg", false, true}, // skip entries match without regard to case
        {"/web/sub/secret.cfg", false, false}, // an entry names one path, not a name anywhere
        {"/web/private", true, true},
        {"/web/private/", true, true},
        {"/web/private/notes.txt", false, true}, // inside a skipped directory
        {"/web/private/deep/er.htm", false, true},
        {"/web/privateer.htm", false, false},
        {"/web/drafts/new.htm", false, true},
        {"/web/_old/page.htm", false, true}, // skiphead: the top level's "_" entries
        {"/web/sub/_keep.htm", false, false},
        {"/web/old.bak", false, true}, // filtered extension
        {"/web/tmp.bak", true, false}, // extensions filter files only
        {"/web/public/index.htm", false, false},
        {"/web/", true, false},
        {"/elsewhere/secret.cfg", false, false}, // outside the site's folder
        // Doubled, leading and trailing slashes join as the scan joins.
        {"/web/drafts//new.htm", false, true},
        {"/web//secret.cfg/", false, true},
        {"/web/sub//secret.cfg", false, false},
        {"/web/private//", true, true},
        {"/web/pub/lic//x.bak", false, true},
        {"/web/pub/lic//x.bak", true, false},
        {"/web/pub//lic///x.bak", false, true},
        {"/web/drafts///deep//new.htm", false, true},
        {"/web/sub//deep//ok.htm", false, false},
        {"/web/sub//private//", true, false},
    };
    // The path is printed with any failure so the row that broke can be told apart.
    for (const auto &row : rows)
        EXPECT_EQ(LocalPathSkipped(site, QString::fromLatin1(row.path), row.directory), row.skipped) << row.path;
}

// With no path lists, only skiphead and the extension filter apply. "_" names count only at the
// top level. The extension test is case-blind, applies to files only, and looks at the last name,
// not a folder's name ("sub.bak/page.htm" is kept). A .ldr file is skipped with no filter listing
// it.
TEST(LocalPathSkipped, WithoutPathListsLooksAtTheTopLevelNameAndTheExtension)
{
    TSiteInfo site;
    site.localdir = QStringLiteral("/web/");
    site.skiphead = true;
    site.filterext = {QStringLiteral(".bak")};
    const TSkipRow rows[] = {
        {"/web/_old", true, true},
        {"/web/_old/", true, true},
        {"/web/_old/page.htm", false, true},
        {"/web//_old/page.htm", false, true},
        {"/web/sub/_keep.htm", false, false},
        {"/web/sub/_keep", true, false},
        {"/web/old.bak", false, true},
        {"/web/sub/deep/old.BAK", false, true},
        {"/web/sub/old.bak/", false, true}, // a file's trailing slash names the same file
        {"/web/old.bak", true, false},
        {"/web/a.ldr", false, true}, // the program's own files
        {"/web/sub.bak/page.htm", false, false},
        {"/web/page.htm", false, false},
        {"/web/", true, false},
        {"/web//", false, false},
        {"/elsewhere/_x.bak", false, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(LocalPathSkipped(site, QString::fromLatin1(row.path), row.directory), row.skipped) << row.path;
    // With skiphead off, a top-level "_old" folder no longer hides its files, but the .bak filter
    // still applies inside it.
    site.skiphead = false;
    EXPECT_FALSE(LocalPathSkipped(site, QStringLiteral("/web/_old/page.htm"), false));
    EXPECT_TRUE(LocalPathSkipped(site, QStringLiteral("/web/_old/page.bak"), false));
}

} // namespace
