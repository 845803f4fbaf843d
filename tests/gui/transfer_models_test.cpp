// The transfer window's view models over a run's list and trees, checked
// by Qt's model tester while the engine changes what they show.

#include "transfer_window/node_pictures.h"
#include "transfer_window/upload_queue_model.h"

#include "sync/jobs/job.h"
#include "sync/models/file_tree_model.h"
#include "sync/models/job_list_model.h"
#include "sync/models/node_icons.h"
#include "sync/tree/file_tree.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <gtest/gtest.h>

namespace {

// Appends an upload job whose paths are /web/<name> and /www/<name>. The list takes ownership
// through the unique_ptr, and the raw pointer that Append returns is handed back to the caller.
TUploadJob *Append(TJobList &jobs, const QString &name, TJobKind kind)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = name;
    job->Kind = kind;
    return jobs.Append(std::move(job), QStringLiteral("/web/") + name, QStringLiteral("/www/") + name);
}

// Builds a file-info entry for TFileTree::AddSorted. Every entry made here sits under /web/.
std::unique_ptr<TMyFtpFileInfo> Entry(const QString &name, bool dir)
{
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = name;
    info->IsDirectory = dir;
    info->DirPath = QStringLiteral("/web/");
    return info;
}

TEST(TransferModels, TheQueueFollowsTheListWithItsOwnColumns)
{
    TJobList jobs;
    TJobListModel source(jobs);
    TUploadQueueModel queue(&source);
    // In fatal mode the test aborts on the first breach of the model contract that the tester sees
    // during any later change to the list.
    QAbstractItemModelTester tester(&queue, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(queue.columnCount(), int(TUploadQueueModel::ColumnCount));

    // One job is appended on its own and then 50 inside a batch. The queue must reach 51 rows
    // either way.
    TUploadJob *a = Append(jobs, QStringLiteral("a.htm"), JobPutAscii);
    {
        // The batch lives for this block, and the row count is only checked after its scope has
        // closed.
        TJobList::TBatch batch(jobs);
        for (int i = 0; i < 50; ++i)
            Append(jobs, QStringLiteral("f%1.gif").arg(i), JobPutBinary);
    }
    ASSERT_EQ(queue.rowCount(), 51);
    // These fields are set directly on the job, so the model learns of them only through
    // JobChanged. The percent then shows as "42%" and the size as plain digits.
    a->Percent = 42;
    a->Size = 1234;
    jobs.JobChanged(a);
    EXPECT_EQ(queue.index(0, TUploadQueueModel::ColumnPercent).data().toString(), QStringLiteral("42%"));
    EXPECT_EQ(queue.index(0, TUploadQueueModel::ColumnSize).data().toString(), QStringLiteral("1234"));
    EXPECT_EQ(queue.index(0, TUploadQueueModel::ColumnRemote).data().toString(), QStringLiteral("/www/a.htm"));
    // Queue rows match list positions both ways. Job maps a row to its job, and IndexOf maps a job
    // to its row.
    EXPECT_EQ(queue.Job(queue.index(3, 0)), jobs.At(3));
    EXPECT_EQ(queue.IndexOf(jobs.At(7)).row(), 7);

    // Titles are set by the language texts; the percent has a title of its own.
    EXPECT_EQ(queue.headerData(TUploadQueueModel::ColumnPercent, Qt::Horizontal).toString(), QStringLiteral("%"));
    // setHeaderData is accepted for a real column and refused for ColumnCount, which is one past
    // the last column.
    EXPECT_TRUE(queue.setHeaderData(TUploadQueueModel::ColumnName, Qt::Horizontal, QStringLiteral("Name")));
    EXPECT_EQ(queue.headerData(TUploadQueueModel::ColumnName, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_FALSE(queue.setHeaderData(TUploadQueueModel::ColumnCount, Qt::Horizontal, QStringLiteral("x")));

    // The captions f5.gif, f15.gif, f25.gif, f35.gif and f45.gif end in "5.gif", so five of the 50
    // go and 51 - 5 = 46 rows remain. a.htm is untouched.
    jobs.RemoveIf([](const TUploadJob &job) { return job.Caption.endsWith(QLatin1String("5.gif")); });
    EXPECT_EQ(queue.rowCount(), 46);
    jobs.Clear();
    EXPECT_EQ(queue.rowCount(), 0);
}

TEST(TransferModels, TreePicturesFollowMarksAndOrigins)
{
    TFileTree tree;
    TFileTreeModel source(tree);
    // The picture model sits over the file-tree model as its source. Node maps one of its indexes
    // back to the tree node.
    TTreePictureModel pictures;
    pictures.setSourceModel(&source);
    QAbstractItemModelTester tester(&pictures, QAbstractItemModelTester::FailureReportingMode::Fatal);

    TTreeNode *dir = tree.AddSorted(nullptr, Entry(QStringLiteral("img"), true));
    TTreeNode *file = tree.AddSorted(dir, Entry(QStringLiteral("logo.gif"), false));
    // Only img is at the top level. logo.gif is its child and is reached through dirIndex.
    ASSERT_EQ(pictures.rowCount(), 1);
    const QModelIndex dirIndex = pictures.index(0, 0);
    const QModelIndex fileIndex = pictures.index(0, 0, dirIndex);
    EXPECT_EQ(pictures.Node(fileIndex), file);

    const auto icon = [](const QModelIndex &index) { return index.data(Qt::DecorationRole).value<QIcon>(); };
    // The icon's cacheKey stands for the picture. Setting a mark or an origin must change the key,
    // and clearing the mark must give back the very same key.
    const qint64 plain = icon(fileIndex).cacheKey();
    file->SetMark(MarkUpload);
    EXPECT_NE(icon(fileIndex).cacheKey(), plain) << "the mark shows";
    file->SetMark(MarkNone);
    EXPECT_EQ(icon(fileIndex).cacheKey(), plain);
    file->SetOrigin(TEntryOrigin::Skipped);
    EXPECT_NE(icon(fileIndex).cacheKey(), plain) << "a skipped entry looks different";

    // A folder opens when selected.
    const QIcon folder = icon(dirIndex);
    // Two 32 by 16 pixmaps of the same icon are compared, one in selected mode and one in normal
    // mode, and they must differ.
    EXPECT_NE(folder.pixmap(32, 16, QIcon::Selected).toImage(), folder.pixmap(32, 16, QIcon::Normal).toImage());

    // Names are edited through Renamed only, never in the tree itself.
    QString asked;
    pictures.CanRename = [](const TTreeNode *) { return true; };
    pictures.Renamed = [&asked](TTreeNode *, const QString &name) { asked = name; };
    EXPECT_TRUE(pictures.flags(fileIndex) & Qt::ItemIsEditable);
    // setData returns false and the node keeps its text. The new name only reaches the Renamed
    // callback.
    EXPECT_FALSE(pictures.setData(fileIndex, QStringLiteral("new.gif")));
    EXPECT_EQ(asked, QStringLiteral("new.gif"));
    EXPECT_EQ(file->Text(), QStringLiteral("logo.gif"));
    // Replacing CanRename changes the flags on the next call, with no signal in between.
    pictures.CanRename = [](const TTreeNode *) { return false; };
    EXPECT_FALSE(pictures.flags(fileIndex) & Qt::ItemIsEditable);

    // A removal made through the tree must reach the picture model: the folder is left with no
    // rows, and Clear then empties the top level.
    tree.Remove(file);
    EXPECT_EQ(pictures.rowCount(dirIndex), 0);
    tree.Clear();
    EXPECT_EQ(pictures.rowCount(), 0);
}

TEST(TransferModels, EveryImageNumberHasAPicture)
{
    // These are the image numbers in use, named where a constant exists and bare otherwise. 5 is
    // expected to give no picture.
    const int images[] = {ImgDir, ImgDirOpen, ImgFile, 3, 4, 6, 7, ImgMirrorDir, ImgMirrorDirOpen, ImgMirrorFile,
                          ImgSkipDir, ImgSkipDirOpen, ImgSkipFile};
    for (int image : images)
        EXPECT_FALSE(NodePicture(image).isNull()) << image;
    EXPECT_TRUE(NodePicture(5).isNull());
    // All 25 pairings of the five job kinds with the five job states must give an icon.
    const int kinds[] = {JobDelete, JobRemoveDir, JobPutAscii, JobMakeDir, JobPutBinary};
    const int states[] = {JobWaiting, JobRunning, JobDone, JobFailed, JobResume};
    for (int kind : kinds)
        for (int state : states)
            EXPECT_FALSE(JobIcon(kind, state).isNull()) << kind << "/" << state;
}

} // namespace
