/*
 * Tests the job list file. SaveJobList writes every job that is not done as a numbered "n=" line
 * of comma-separated fields ending in CR LF. LoadJobList reads such lines into a TJobList and
 * replaces whatever the list held. Each test builds jobs with AddRow, or writes raw bytes, then
 * compares either the saved bytes or the reloaded fields. A line that needs it is written in a "~"
 * form with percent escapes, and a job with a line break is left out. RelinkJobs then ties loaded
 * jobs to the nodes of the local and remote trees whose paths match theirs.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "settings/site_info.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"

namespace {

// Attempts and Rate are non-zero here, so a reload that shows them at 0 proves these counters are
// not stored in the file.
TUploadJob *AddRow(TJobList &jobs, const QString &caption, TJobKind kind, TJobState state,
                   const QString &local, const QString &remote, qint64 size = 10, int percent = 0)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = caption;
    job->Kind = kind;
    job->State = state;
    job->Size = size;
    job->Percent = percent;
    job->Attempts = 2;
    job->Rate = 3072;
    return jobs.Append(std::move(job), local, remote);
}

// A missing or unreadable file reads as empty bytes, which also matches an expected empty file.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets its own temporary directory, so site.lst starts out absent.
class JobListFile : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("site.lst")); }
    QTemporaryDir dir;
    TJobList jobs;
};

TEST_F(JobListFile, WritesEveryJobThatIsNotDoneNumberedInListOrder)
{
    // As the expected bytes show, a line holds state, kind, caption, size, percent with a trailing
    // %, local path and remote path. A delete's local path is the single-blank placeholder.
    AddRow(jobs, QStringLiteral("old.gif"), JobDelete, JobWaiting, QStringLiteral(" "),
           QStringLiteral("/www/old.gif"));
    AddRow(jobs, QStringLiteral("done.htm"), JobPutAscii, JobDone, QStringLiteral("/web/done.htm"),
           QStringLiteral("/www/done.htm"), 5, 100);
    AddRow(jobs, QStringLiteral("logo.gif"), JobPutBinary, JobResume,
           QStringLiteral("/web/img/logo.gif"), QStringLiteral("/www/img/logo.gif"),
           2048, 40);
    AddRow(jobs, QStringLiteral("img"), JobMakeDir, JobFailed, QStringLiteral("/web/img"),
           QStringLiteral("/www/img"), 0);
    ASSERT_TRUE(SaveJobList(jobs, file()));
    EXPECT_EQ(ReadAll(file()),
              QByteArray("1=0,5,old.gif,10,0%, ,/www/old.gif\r\n"
                         "2=9,10,logo.gif,2048,40%,/web/img/logo.gif,/www/img/logo.gif\r\n"
                         "3=3,8,img,0,0%,/web/img,/www/img\r\n"));
}

TEST_F(JobListFile, ReadsBackPendingWorkWithFreshCounters)
{
    AddRow(jobs, QStringLiteral("old.gif"), JobDelete, JobWaiting, QStringLiteral(" "),
           QStringLiteral("/www/old.gif"));
    AddRow(jobs, QStringLiteral("logo.gif"), JobPutBinary, JobResume,
           QStringLiteral("/web/img/logo.gif"), QStringLiteral("/www/img/logo.gif"),
           2048, 40);
    AddRow(jobs, QStringLiteral("cut.htm"), JobPutAscii, JobRunning, QStringLiteral("/web/cut.htm"),
           QStringLiteral("/www/cut.htm"));
    AddRow(jobs, QStringLiteral("img"), JobMakeDir, JobFailed, QStringLiteral("/web/img"),
           QStringLiteral("/www/img"));
    ASSERT_TRUE(SaveJobList(jobs, file()));

    TJobList loaded;
    // The stale job must be gone after loading, so a count of 4 also shows that loading replaces
    // rather than appends.
    AddRow(loaded, QStringLiteral("stale"), JobPutAscii, JobWaiting, QStringLiteral("/x"),
           QStringLiteral("/y"));
    LoadJobList(loaded, file());
    ASSERT_EQ(loaded.Count(), 4);
    // Only the resumable state survives a reload; a running job and a failed one both come back
    // waiting.
    const TJobState states[] = {JobWaiting, JobResume, JobWaiting, JobWaiting};
    for (int row = 0; row < 4; ++row) {
        const TUploadJob &back = *loaded.At(row);
        const TUploadJob &orig = *jobs.At(row);
        EXPECT_EQ(back.State, states[row]) << row;
        EXPECT_EQ(back.Kind, orig.Kind);
        EXPECT_EQ(back.Caption, orig.Caption);
        EXPECT_EQ(back.Size, orig.Size);
        EXPECT_EQ(back.Percent, orig.Percent);
        EXPECT_EQ(back.LocalPath(), orig.LocalPath());
        EXPECT_EQ(back.RemotePath(), orig.RemotePath());
        // Counters and tree links are not kept in the file, so they start fresh at zero and null.
        EXPECT_EQ(back.Attempts, 0);
        EXPECT_EQ(back.Rate, 0);
        EXPECT_EQ(back.LocalNode, nullptr);
        EXPECT_EQ(back.RemoteNode, nullptr);
    }
    // Saving what was read gives the same file, resumable state included.
    const QByteArray first = ReadAll(file());
    ASSERT_TRUE(SaveJobList(loaded, file()));
    // Saving the loaded list gives the first file except for the state field of the running and
    // failed jobs, which now holds the waiting value. The two replaces make that same change to
    // the first file's bytes.
    EXPECT_EQ(ReadAll(file()), QByteArray(first).replace("=1,", "=0,").replace("=3,", "=0,"));
}

// The jobs are numbers in memory; the file keeps the text it always had.
// Every line form the writer makes (plain, delete placeholder, escaped,
// resumable, a size past 4 GiB, a percent under way) is read and written
// back byte for byte.
TEST_F(JobListFile, ALoadedListIsWrittenBackByteForByte)
{
    // In the "~" lines every field is percent-escaped, including the % after the percent, which
    // becomes %25. Plain lines write % bare. The 5000000000 size must parse into qint64 unchanged.
    const QByteArray bytes = "1=0,5,old.gif,77,0%, ,/www/old.gif\r\n"
                             "2=0,6,olddir,0,0%, ,/www/olddir\r\n"
                             "3=9,10,big.iso,5000000000,37%,/web/big.iso,/www/big.iso\r\n"
                             "4=0,8,img,0,0%,/web/img,/www/img\r\n"
                             "5=~0,7,a%2Cb.htm,12,0%25,/web/a%2Cb.htm,/www/x%2Cy/a%2Cb.htm\r\n"
                             "6=~0,7,%20lead%2025%25.htm,1,100%25,/web/%20lead,/www/%20lead\r\n";
    WriteAll(file(), bytes);
    LoadJobList(jobs, file());
    ASSERT_EQ(jobs.Count(), 6);
    EXPECT_EQ(jobs.At(2)->Size, Q_INT64_C(5000000000));
    EXPECT_EQ(jobs.At(2)->Percent, 37);
    EXPECT_EQ(jobs.At(2)->State, JobResume);
    EXPECT_EQ(jobs.At(4)->Caption, QStringLiteral("a,b.htm"));
    // %20 and %25 decode to a blank and a percent sign, so the caption keeps its leading blank.
    EXPECT_EQ(jobs.At(5)->Caption, QStringLiteral(" lead 25%.htm"));
    EXPECT_EQ(jobs.At(5)->Percent, 100);
    ASSERT_TRUE(SaveJobList(jobs, file()));
    // Writing back must reproduce the input exactly, so the writer picks the same plain or "~"
    // form for each line as the input had.
    EXPECT_EQ(ReadAll(file()), bytes);
}

// Every form of field the writer meets, byte for byte: the list is read by
// older versions, so one changed byte is a fault. Saved all in one list,
// the rows also show the running numbers past 9 and the numbering going on
// over a job that is left out.
TEST_F(JobListFile, WritesEveryKindOfFieldByteForByte)
{
    // The rows show what forces the "~" form: a comma anywhere, or a leading blank in a caption or
    // path. A lone-blank local path stays bare in a plain line but becomes %20 once the line is
    // escaped. A % or a blank inside a name keeps the line plain. Negative and largest qint64
    // values are written as they are.
    const struct {
        const char *caption;
        TJobKind kind;
        TJobState state;
        const char *local;
        const char *remote;
        qint64 size;
        int percent;
        const char *line; // nullptr: left out
    } rows[] = {
        {"首页.htm", JobPutAscii, JobWaiting, "/web/首页.htm", "/www/首页.htm", 10, 0,
         "0,7,首页.htm,10,0%,/web/首页.htm,/www/首页.htm"},
        {"😀.gif", JobPutBinary, JobResume, "/web/😀.gif", "/www/😀.gif", Q_INT64_C(5000000000), 100,
         "9,10,😀.gif,5000000000,100%,/web/😀.gif,/www/😀.gif"},
        {"max", JobPutBinary, JobFailed, "/web/max", "/www/max", Q_INT64_C(9223372036854775807), 7,
         "3,10,max,9223372036854775807,7%,/web/max,/www/max"},
        {"neg", JobPutBinary, JobRunning, "/web/neg", "/www/neg", -1, -5,
         "1,10,neg,-1,-5%,/web/neg,/www/neg"},
        {"", JobPutAscii, JobWaiting, "", "", 0, 0, "0,7,,0,0%,,"},
        {" ", JobPutAscii, JobWaiting, "/web/x", "/www/x", 1, 0, "~0,7,%20,1,0%25,/web/x,/www/x"},
        {"blank.htm", JobPutAscii, JobWaiting, " ", "/www/blank.htm", 1, 0,
         "0,7,blank.htm,1,0%, ,/www/blank.htm"},
        {"a,b", JobDelete, JobWaiting, " ", "/www/a,b", 1, 0, "~0,5,a%2Cb,1,0%25,%20,/www/a%2Cb"},
        {"100% a b.htm", JobPutAscii, JobWaiting, "/web/100% a b.htm", "/www/100% a b.htm", 1, 50,
         "0,7,100% a b.htm,1,50%,/web/100% a b.htm,/www/100% a b.htm"},
        {"é,ü", JobPutAscii, JobWaiting, "/web/é,ü", "/www/é,ü", 1, 0,
         "~0,7,é%2Cü,1,0%25,/web/é%2Cü,/www/é%2Cü"},
        {"lead.htm", JobPutAscii, JobWaiting, "/web/lead.htm", " /www/lead.htm", 1, 0,
         "~0,7,lead.htm,1,0%25,/web/lead.htm,%20/www/lead.htm"},
        {"cr.htm", JobPutAscii, JobWaiting, "/web/cr.htm", "/www/cr\r.htm", 1, 0, nullptr},
        {"lf.htm", JobPutAscii, JobWaiting, "/web/lf\n.htm", "/www/lf.htm", 1, 0, nullptr},
        {"both\r\n, here", JobPutAscii, JobWaiting, "/web/x", "/www/x", 1, 0, nullptr},
        {"dir", JobMakeDir, JobWaiting, "/web/dir", "/www/dir", 0, 0, "0,8,dir,0,0%,/web/dir,/www/dir"},
        {"gone", JobRemoveDir, JobWaiting, " ", "/www/gone", 0, 0, "0,6,gone,0,0%, ,/www/gone"},
        {"done", JobPutAscii, JobDone, "/web/done", "/www/done", 1, 100, nullptr},
        {"last", JobPutAscii, JobWaiting, "/web/last", "/www/last", 1, 0, "0,7,last,1,0%,/web/last,/www/last"},
    };
    const auto text = [](const char *s) { return QString::fromUtf8(s); };
    QByteArray all;
    // Counts only the rows that produce a line, matching the file's numbering, which skips the
    // jobs left out.
    int number = 0;
    for (const auto &row : rows) {
        AddRow(jobs, text(row.caption), row.kind, row.state, text(row.local), text(row.remote),
               row.size, row.percent);
        TJobList one;
        AddRow(one, text(row.caption), row.kind, row.state, text(row.local), text(row.remote),
               row.size, row.percent);
        ASSERT_TRUE(SaveJobList(one, file()));
        const QByteArray line = row.line ? QByteArray(row.line) : QByteArray();
        // A row with no line must leave an empty file, not an empty or partial line.
        EXPECT_EQ(ReadAll(file()), row.line ? "1=" + line + "\r\n" : QByteArray()) << row.caption;
        if (row.line)
            all += QByteArray::number(++number) + '=' + line + "\r\n";
    }
    // Ensures the table still reaches two-digit line numbers.
    ASSERT_GE(number, 10);
    ASSERT_TRUE(SaveJobList(jobs, file()));
    EXPECT_EQ(ReadAll(file()), all);
}

// A name that is not valid UTF-16 is written as the one encoding everything
// else uses writes it: an unpaired surrogate becomes "?".
TEST_F(JobListFile, WritesUnpairedSurrogatesAsQuestionMarks)
{
    // 0xD800 and 0xDBFF are high surrogates and 0xDC00 a low one. Each stands alone here, so none
    // forms a pair. The comma in the remote path forces the escaped form, hence %2C.
    AddRow(jobs, QString(QChar(0xD800)) + QStringLiteral("x"), JobPutAscii, JobWaiting,
           QStringLiteral("/web/") + QChar(0xDC00), QStringLiteral("/www/,") + QChar(0xDBFF), 1, 0);
    ASSERT_TRUE(SaveJobList(jobs, file()));
    EXPECT_EQ(ReadAll(file()), QByteArray("1=~0,7,?x,1,0%25,/web/?,/www/%2C?\r\n"));
}

TEST_F(JobListFile, KeepsCommasAndLeadingBlanksInNamesAndPaths)
{
    AddRow(jobs, QStringLiteral("a,b.htm"), JobPutAscii, JobWaiting,
           QStringLiteral("/web/x,y/a,b.htm"), QStringLiteral("/www/x,y/a,b.htm"));
    AddRow(jobs, QStringLiteral("c, d.gif"), JobDelete, JobWaiting, QStringLiteral(" "),
           QStringLiteral("/www/c, d.gif"));
    AddRow(jobs, QStringLiteral("e.htm"), JobPutAscii, JobWaiting, QStringLiteral("/web/e.htm"),
           QStringLiteral("/www/1,2,3%,/e.htm"));
    // A leading blank would be eaten by the plain reader.
    AddRow(jobs, QStringLiteral(" f 100%.htm"), JobPutAscii, JobWaiting,
           QStringLiteral("/web/ f 100%.htm"), QStringLiteral("/www/ f 100%.htm"));
    ASSERT_TRUE(SaveJobList(jobs, file()));
    TJobList loaded;
    LoadJobList(loaded, file());
    ASSERT_EQ(loaded.Count(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(loaded.At(row)->Caption, jobs.At(row)->Caption) << row;
        EXPECT_EQ(loaded.At(row)->LocalPath(), jobs.At(row)->LocalPath()) << row;
        EXPECT_EQ(loaded.At(row)->RemotePath(), jobs.At(row)->RemotePath()) << row;
        // Every row has size 10, AddRow's default.
        EXPECT_EQ(loaded.At(row)->Size, 10);
    }
}

TEST_F(JobListFile, ReadsTheClassicFormAndSkipsWhatIsNoJob)
{
    // Lines to skip: an empty one, one without '=', a kind value the reader rejects, a state that
    // is not a number, and one with too few fields. The last line ends in LF only and has blanks
    // after its commas, which the reader drops before the caption and paths. A backslash local
    // path is kept as written.
    WriteAll(file(), "1=0,10,logo.gif,2048,0%,C:\\web\\img\\logo.gif,/www/img/logo.gif\r\n"
                     "\r\n"
                     "garbage without equals\r\n"
                     "2=0,99,bad-kind.gif,1,0%,/web/b,/www/b\r\n"
                     "3=x,10,bad-state.gif,1,0%,/web/b,/www/b\r\n"
                     "4=0,10,short\r\n"
                     "5=9, 7,  lead.htm,  12,  50%,  /web/lead.htm,  /www/lead.htm\n");
    LoadJobList(jobs, file());
    ASSERT_EQ(jobs.Count(), 2);
    EXPECT_EQ(jobs.At(0)->Caption, QStringLiteral("logo.gif"));
    EXPECT_EQ(jobs.At(0)->Kind, JobPutBinary);
    EXPECT_EQ(jobs.At(0)->LocalPath(), QStringLiteral("C:\\web\\img\\logo.gif"));
    EXPECT_EQ(jobs.At(0)->RemotePath(), QStringLiteral("/www/img/logo.gif"));
    EXPECT_EQ(jobs.At(1)->State, JobResume);
    EXPECT_EQ(jobs.At(1)->Kind, JobPutAscii);
    EXPECT_EQ(jobs.At(1)->Caption, QStringLiteral("lead.htm"));
    EXPECT_EQ(jobs.At(1)->Size, 12);
    EXPECT_EQ(jobs.At(1)->Percent, 50);
    EXPECT_EQ(jobs.At(1)->LocalPath(), QStringLiteral("/web/lead.htm"));
    EXPECT_EQ(jobs.At(1)->RemotePath(), QStringLiteral("/www/lead.htm"));
}

TEST_F(JobListFile, AMissingFileGivesAnEmptyListAndANameWithALineBreakIsNotWritten)
{
    AddRow(jobs, QStringLiteral("x"), JobPutAscii, JobWaiting, QStringLiteral("/a"), QStringLiteral("/b"));
    // Loading a missing file still empties a list that held a job.
    LoadJobList(jobs, file());
    EXPECT_TRUE(jobs.IsEmpty());

    AddRow(jobs, QStringLiteral("bad\nname"), JobPutAscii, JobWaiting, QStringLiteral("/web/bad\nname"),
           QStringLiteral("/www/bad\nname"));
    AddRow(jobs, QStringLiteral("ok.htm"), JobPutAscii, JobWaiting, QStringLiteral("/web/ok.htm"),
           QStringLiteral("/www/ok.htm"));
    ASSERT_TRUE(SaveJobList(jobs, file()));
    // The job with a line break is skipped, and the next job is numbered 1.
    EXPECT_EQ(ReadAll(file()), QByteArray("1=0,7,ok.htm,10,0%,/web/ok.htm,/www/ok.htm\r\n"));
}

// A list that is there but cannot be read is told apart from none: its
// jobs are still in it.
TEST_F(JobListFile, AListThatCannotBeReadIsToldApartFromNone)
{
    AddRow(jobs, QStringLiteral("x"), JobPutAscii, JobWaiting, QStringLiteral("/a"), QStringLiteral("/b"));
    // With no file at all, the load reports Missing. Once a file exists, the load reports Loaded
    // with its one job.
    EXPECT_EQ(LoadJobList(jobs, file()), TJobListLoad::Missing);
    WriteAll(file(), "1=0,7,keep.htm,1,0%,/web/keep.htm,/www/keep.htm\r\n");
    EXPECT_EQ(LoadJobList(jobs, file()), TJobListLoad::Loaded);
    EXPECT_EQ(jobs.Count(), 1);

    ASSERT_TRUE(QFile::remove(file()));
    // A link pointing into a directory that does not exist makes the list present but unreadable.
    // The load reports Unreadable rather than Missing and leaves the list empty.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("unmounted/site.lst")), file()));
    EXPECT_EQ(LoadJobList(jobs, file()), TJobListLoad::Unreadable);
    EXPECT_TRUE(jobs.IsEmpty());
    ASSERT_TRUE(QFile::remove(file()));
    if (geteuid() != 0) { // root reads whatever the mode says
        WriteAll(file(), "1=0,7,keep.htm,1,0%,/web/keep.htm,/www/keep.htm\r\n");
        // Write-only mode makes the open fail for a normal user.
        ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::WriteOwner));
        EXPECT_EQ(LoadJobList(jobs, file()), TJobListLoad::Unreadable);
        QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // mkpath turns site.lst itself into a directory.
    ASSERT_TRUE(QDir().mkpath(file()));
    EXPECT_EQ(LoadJobList(jobs, file()), TJobListLoad::Missing) << "a directory in its place holds no jobs";
}

TEST_F(JobListFile, AFailedWriteLeavesThePreviousList)
{
    WriteAll(file(), "1=0,7,keep.htm,1,0%,/web/keep.htm,/www/keep.htm\r\n");
    AddRow(jobs, QStringLiteral("n.htm"), JobPutAscii, JobWaiting, QStringLiteral("/web/n.htm"),
           QStringLiteral("/www/n.htm"));
    EXPECT_FALSE(SaveJobList(jobs, dir.filePath(QStringLiteral("no/such/dir/site.lst"))));
    EXPECT_TRUE(ReadAll(file()).contains("keep.htm"));
}

// --- RelinkJobs ---------------------------------------------------------

TTreeNode *AddNode(TFileTree &tree, TTreeNode *parent, const QString &dirPath, const QString &name,
                   bool directory, qint64 size = 0)
{
    // Builds a node from a file info holding the directory path, name, size and directory flag,
    // and adds it to the tree under parent.
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = name;
    info->IsDirectory = directory;
    info->Size = size;
    info->DirPath = dirPath;
    return tree.Add(parent, std::move(info));
}

class Relink : public ::testing::Test {
protected:
    // The remote tree spells the image folder and logo in a different case from the local tree,
    // and holds old.gif, which has no local counterpart.
    void SetUp() override
    {
        site.localdir = QStringLiteral("/web/");
        site.remotedir = QStringLiteral("/www/");
        img = AddNode(local, nullptr, QStringLiteral("/web/"), QStringLiteral("img"), true);
        logo = AddNode(local, img, QStringLiteral("/web/img/"), QStringLiteral("logo.gif"), false, 2048);
        index = AddNode(local, nullptr, QStringLiteral("/web/"), QStringLiteral("index.htm"), false, 300);
        rImg = AddNode(remote, nullptr, QStringLiteral("/www/"), QStringLiteral("IMG"), true);
        rLogo = AddNode(remote, rImg, QStringLiteral("/www/IMG/"), QStringLiteral("Logo.gif"), false, 1000);
        rOld = AddNode(remote, nullptr, QStringLiteral("/www/"), QStringLiteral("old.gif"), false, 5);
    }
    TSiteInfo site;
    TFileTree local;
    TFileTree remote;
    TJobList jobs;
    TTreeNode *img, *logo, *index, *rImg, *rLogo, *rOld;
};

TEST_F(Relink, FindsBothNodesOfEveryJobByPath)
{
    TUploadJob *put = AddRow(jobs, QStringLiteral("logo.gif"), JobPutBinary, JobWaiting,
                             QStringLiteral("/web/img/logo.gif"), QStringLiteral("/www/img/logo.gif"),
                             2048);
    TUploadJob *del = AddRow(jobs, QStringLiteral("old.gif"), JobDelete, JobWaiting,
                             QStringLiteral(" "), QStringLiteral("/www/old.gif"), 5);
    TUploadJob *gone = AddRow(jobs, QStringLiteral("gone.htm"), JobPutAscii, JobWaiting,
                              QStringLiteral("/web/gone.htm"), QStringLiteral("/www/gone.htm"));
    gone->LocalNode = index; // stale pair from before
    // Relinking sets both links of every job, and clears a link to null where no node has the
    // job's path, as with gone.htm's stale local link.
    RelinkJobs(jobs, site, local, remote);
    EXPECT_EQ(put->LocalNode, logo);
    EXPECT_EQ(put->RemoteNode, rLogo); // server names compared without regard to case
    EXPECT_EQ(del->LocalNode, nullptr);
    EXPECT_EQ(del->RemoteNode, rOld);
    EXPECT_EQ(gone->LocalNode, nullptr);
    EXPECT_EQ(gone->RemoteNode, nullptr);
}

TEST_F(Relink, AnExactPathWinsOverOneThatDiffersOnlyInCase)
{
    // Both old.gif and OLD.GIF now exist remotely, and the one whose case matches the job's path
    // exactly must be chosen.
    TTreeNode *exact = AddNode(remote, nullptr, QStringLiteral("/www/"), QStringLiteral("OLD.GIF"), false);
    TUploadJob *del = AddRow(jobs, QStringLiteral("OLD.GIF"), JobDelete, JobWaiting,
                             QStringLiteral(" "), QStringLiteral("/www/OLD.GIF"));
    RelinkJobs(jobs, site, local, remote);
    EXPECT_EQ(del->RemoteNode, exact);
}

TEST_F(Relink, TakesNewSizesAndQueuesAChangedFileAgain)
{
    TUploadJob *pending = AddRow(jobs, QStringLiteral("index.htm"), JobPutAscii, JobResume,
                                 QStringLiteral("/web/index.htm"), QStringLiteral("/www/index.htm"),
                                 100);
    TUploadJob *done = AddRow(jobs, QStringLiteral("logo.gif"), JobPutBinary, JobDone,
                              QStringLiteral("/web/img/logo.gif"), QStringLiteral("/www/img/logo.gif"),
                              99, 100);
    TUploadJob *same = AddRow(jobs, QStringLiteral("img"), JobMakeDir, JobDone,
                              QStringLiteral("/web/img"), QStringLiteral("/www/img"), 0,
                              100);
    // A pending job takes the local node's size (100 becomes 300) and keeps its state. A done
    // upload whose size no longer matches its file (99 against 2048) goes back to waiting. A done
    // directory stays done, and no job is added or removed.
    RelinkJobs(jobs, site, local, remote);
    EXPECT_EQ(pending->Size, 300);
    EXPECT_EQ(pending->State, JobResume);
    EXPECT_EQ(done->Size, 2048);
    EXPECT_EQ(done->State, JobWaiting);
    EXPECT_EQ(same->State, JobDone);
    EXPECT_EQ(jobs.Count(), 3);
}

} // namespace
