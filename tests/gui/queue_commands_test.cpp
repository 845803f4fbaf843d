// The upload list's popup commands on a site's run without a server: what
// each does to the rows, the trees and the saved list.

#include "transfer_window/queue_commands.h"

#include "lang/lang_fixture.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/qt_printers.h"
#include "sync/run/upload_run.h"
#include "sync/tree/file_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// An unreadable or missing file reads as an empty array, so a missing list gives no saved lines.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets three real files in a temporary web folder and a TUploadRun that Load fills from
// a saved list.
class QueueCommands : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // The site directory must exist before Load can save the site and its list.
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
        // The trailing '/' lets file names be appended directly.
        web = m_web.path() + u'/';
        // The three files are 4, 8 and 2 bytes long.
        Write(web + QStringLiteral("a.htm"), "aaaa");
        Write(web + QStringLiteral("b.gif"), "bbbbbbbb");
        Write(web + QStringLiteral("c.css"), "cc");
    }

    // Saves the site with three waiting uploads and a resumable one, then
    // loads it as a window does.
    void Load(bool successjob = false)
    {
        TSiteInfo site;
        site.name = QStringLiteral("queue");
        site.host = QStringLiteral("127.0.0.1");
        site.localdir = web;
        site.remotedir = QStringLiteral("/www/");
        site.successjob = successjob;
        ASSERT_TRUE(site.Save());
        QByteArray list;
        // In each list line, the first field after "n=" is the state and the second is the kind.
        // As the checks below read them, 0 is waiting and 9 is resumable, while 10 is binary and 7
        // is text. Lines end in "\r\n".
        int n = 0;
        for (const char *name : {"a.htm", "b.gif", "c.css"})
            list += QByteArray::number(++n) + "=0,10," + name + ",0,0%," + web.toUtf8() + name + ",/www/" + name
                    + "\r\n";
        // The fourth row names a file that was never written, and it sits at 40 percent.
        list += "4=9,10,gone.gif,5,40%," + web.toUtf8() + "gone.gif,/www/gone.gif\r\n";
        Write(site.LstFileName(), list);
        run.LoadSite(site.name);
        // All four lines must be read back as rows before any command runs.
        ASSERT_EQ(run.Jobs().Count(), 4);
    }

    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The row number indexes the run's job list, so rows shift when earlier rows are removed.
    TUploadJob *Job(int row) { return run.Jobs().At(row); }
    QList<QByteArray> SavedLines() const
    {
        // Splitting on '\n' leaves the '\r' on each line and an empty piece after the final
        // newline; removeAll drops that piece.
        QList<QByteArray> lines = ReadAll(run.Site().LstFileName()).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    QTemporaryDir m_web;
    QString web;
    TUploadRun run;
};

TEST_F(QueueCommands, TextAndBinaryModeSetTheKindOfTheSelectedRows)
{
    Load();
    // Only the selected rows change kind, and the list on disk is rewritten at once, with 7 for
    // text and 10 for binary.
    SetJobsKind(run, {Job(0), Job(2)}, JobPutAscii);
    EXPECT_EQ(Job(0)->Kind, JobPutAscii);
    EXPECT_EQ(Job(1)->Kind, JobPutBinary);
    EXPECT_EQ(Job(2)->Kind, JobPutAscii);
    const QList<QByteArray> lines = SavedLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("1=0,7,a.htm,"));
    EXPECT_TRUE(lines[1].startsWith("2=0,10,b.gif,"));
    SetJobsKind(run, {Job(0)}, JobPutBinary);
    EXPECT_TRUE(SavedLines()[0].startsWith("1=0,10,a.htm,"));
}

TEST_F(QueueCommands, UploadAgainAndResume)
{
    Load();
    Job(0)->State = JobDone;
    Job(0)->Percent = 100;
    Job(1)->State = JobFailed;
    Job(1)->Percent = 30;
    // Restarting a done row or a failed row puts it back to waiting at 0 percent.
    RestartJobs(run, {Job(0), Job(1)});
    for (int row : {0, 1}) {
        EXPECT_EQ(Job(row)->State, JobWaiting) << row;
        EXPECT_EQ(Job(row)->Percent, 0) << row;
    }
    EXPECT_EQ(SavedLines().size(), 4) << "a done row that waits again is saved again";

    // Resume takes only the first selected row.
    ResumeJob(run, {Job(1), Job(2)});
    EXPECT_EQ(Job(1)->State, JobResume);
    EXPECT_EQ(Job(2)->State, JobWaiting);
    EXPECT_TRUE(SavedLines()[1].startsWith("2=9,10,b.gif,"));
    ResumeJob(run, {}); // nothing selected: nothing happens
}

TEST_F(QueueCommands, MarkDoneTellsTheTreesAndDropsTheRowsFromTheSavedList)
{
    Load();
    TTreeNode *local = Job(0)->LocalNode;
    ASSERT_NE(local, nullptr) << "the row is linked to its local file";
    local->SetMark(MarkUpload);
    // Marking rows done sets them to 100 percent. It turns the local mark from upload to same and
    // adds the files to the server tree and its record file. It saves only the unfinished rows,
    // c.css and gone.gif, numbered again from 1.
    MarkJobsDone(run, {Job(0), Job(1)});
    EXPECT_EQ(Job(0)->State, JobDone);
    EXPECT_EQ(Job(0)->Percent, 100);
    EXPECT_EQ(Job(1)->State, JobDone);
    EXPECT_EQ(Job(2)->State, JobWaiting);
    EXPECT_EQ(local->Mark(), MarkSame);
    // The server tree learns the files, and so does its record.
    EXPECT_NE(run.RemoteTree().FindChildExact(nullptr, QStringLiteral("a.htm")), nullptr);
    EXPECT_TRUE(ReadAll(run.Site().RdrFileName()).contains("b.gif"));
    const QList<QByteArray> lines = SavedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("1=0,10,c.css,"));
    EXPECT_EQ(run.Jobs().Count(), 4) << "without successjob the done rows stay in the window";
}

TEST_F(QueueCommands, MarkDoneWithSuccessjobRemovesTheSelectedRows)
{
    // With successjob set, the done rows leave the window too, so the row that was 1 becomes row
    // 0.
    Load(true);
    TUploadJob *keep = Job(1);
    MarkJobsDone(run, {Job(0), Job(2)});
    ASSERT_EQ(run.Jobs().Count(), 2);
    EXPECT_EQ(Job(0), keep);
    EXPECT_EQ(SavedLines().size(), 2);
}

TEST_F(QueueCommands, RemovingRowsClearsTheMarksOfUnfinishedOnes)
{
    Load();
    TTreeNode *a = Job(0)->LocalNode;
    TTreeNode *b = Job(1)->LocalNode;
    ASSERT_TRUE(a && b);
    a->SetMark(MarkUpload);
    b->SetMark(MarkSame);
    // Removing a row clears the mark of its local node only when the row is not done.
    Job(1)->State = JobDone; // a done row's node keeps what the run gave it
    RemoveJobs(run, {Job(0), Job(1)});
    EXPECT_EQ(a->Mark(), MarkNone);
    EXPECT_EQ(b->Mark(), MarkSame);
    ASSERT_EQ(run.Jobs().Count(), 2);
    EXPECT_EQ(Job(0)->Caption, QStringLiteral("c.css"));
    const QList<QByteArray> lines = SavedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("1=0,10,c.css,"));
}

TEST_F(QueueCommands, RemoveAllAndRemoveDone)
{
    Load();
    Job(2)->State = JobDone;
    // Only done rows go, which removes c.css and keeps the other three.
    RemoveDoneJobs(run);
    ASSERT_EQ(run.Jobs().Count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(Job(row)->Caption, QStringLiteral("c.css"));

    TTreeNode *a = Job(0)->LocalNode;
    a->SetMark(MarkUpload);
    // Removing everything empties the run and the saved list, and it clears the marks of
    // unfinished rows.
    RemoveAllJobs(run);
    EXPECT_EQ(run.Jobs().Count(), 0);
    EXPECT_EQ(a->Mark(), MarkNone);
    EXPECT_TRUE(SavedLines().isEmpty());
}

TEST_F(QueueCommands, EditEntryStoresBothPaths)
{
    Load();
    // After the edit, the lookup by remote path finds the row under its new path. The saved line
    // ends with the new path followed by the '\r' that SavedLines keeps.
    SetJobPaths(run, Job(1), web + QStringLiteral("c.css"), QStringLiteral("/www/style/c.css"));
    EXPECT_EQ(Job(1)->LocalPath(), web + QStringLiteral("c.css"));
    EXPECT_EQ(Job(1)->RemotePath(), QStringLiteral("/www/style/c.css"));
    EXPECT_EQ(run.Jobs().FindByRemotePath(QStringLiteral("/www/style/c.css")), Job(1));
    EXPECT_TRUE(SavedLines()[1].endsWith(",/www/style/c.css\r"));
}

} // namespace
