#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

// Upload names keep their blanks and follow only the filechange case rule;
// whatever that rule made of a name, the next comparison finds the file
// again, against the server and against the local record.

namespace {

// The server tree as a listing would show it after every job of the list
// succeeded: one node per MakeDir / upload remote path.
void ApplyToServer(const TJobList &jobs, TFileTree &remote, const QString &base)
{
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *job = jobs.At(i);
        ASSERT_TRUE(job->RemotePath().startsWith(base)) << job->RemotePath().toStdString();
        const QString rel = job->RemotePath().mid(base.size());
        TTreeNode *parent = nullptr;
        const QStringList parts = rel.split(QLatin1Char('/'));
        for (int k = 0; k + 1 < parts.size(); ++k) {
            parent = remote.FindChildExact(parent, parts[k]);
            ASSERT_NE(parent, nullptr) << "directory made before its files: " << rel.toStdString();
        }
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = parts.last();
        info->IsDirectory = job->Kind == JobMakeDir;
        info->Size = job->Size;
        info->DirPath = base + rel.left(rel.size() - parts.last().size());
        info->RelPath = rel.left(rel.size() - parts.last().size());
        remote.AddSorted(parent, std::move(info), ImgFile, ImgFile);
    }
}

} // namespace

TEST(CompareNames, BlanksAndCapitalsUnderEachCaseRule)
{
    const struct {
        int filechange;
        QStringList paths;
    } cases[] = {
        {0, {"8 /loc/Web Dir -> /Web Site/Web Dir", "7 /loc/My Page.htm -> /Web Site/My Page.htm",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/Web Dir/Sub Page.HTM"}},
        {1, {"8 /loc/Web Dir -> /Web Site/web dir", "7 /loc/My Page.htm -> /Web Site/my page.htm",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/web dir/sub page.htm"}},
        {2, {"8 /loc/Web Dir -> /Web Site/WEB DIR", "7 /loc/My Page.htm -> /Web Site/MY PAGE.HTM",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/WEB DIR/SUB PAGE.HTM"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filechange);
        auto site = MakeSite(QStringLiteral("names"), LocalRoot(), QStringLiteral("/Web Site"));
        site->filechange = c.filechange;
        site->comparetype = 1;
        QFile::remove(site->LdrFileName());
        TFileTree local, remote;
        BuildTree(local, site->LocalPath(),
                  {{"My Page.htm", 10}, {"Web Dir/"}, {"Web Dir/Sub Page.HTM", 20}});
        TJobList jobs;
        CompareUp(*site, local, remote, jobs);
        QStringList got = Jobs(jobs, site->LocalPath());
        got.sort();
        QStringList want = c.paths;
        want.sort();
        EXPECT_EQ(got, want);

        // The server now holds what the run made of the names.
        ApplyToServer(jobs, remote, QStringLiteral("/Web Site/"));

        // Against the server: nothing to send, nothing to delete.
        TJobList again;
        CompareUp(*site, local, remote, again);
        EXPECT_EQ(Jobs(again), QStringList());

        // Against the local record written by the last comparison.
        site->comparetype = 0;
        TJobList fromRecord;
        const TCompareOutcome outcome = CompareUp(*site, local, remote, fromRecord);
        EXPECT_TRUE(outcome.AgainstRecord);
        EXPECT_EQ(Jobs(fromRecord), QStringList());
        QFile::remove(site->LdrFileName());
    }
}

TEST(CompareNames, UploadsGoIntoExistingServerDirectoriesUnderTheirRealNames)
{
    auto site = MakeSite(QStringLiteral("names2"), QStringLiteral("/loc"), QStringLiteral("/www"));
    site->filechange = 1;
    TFileTree local, remote;
    BuildTree(local, QStringLiteral("/loc/"), {{"Images/"}, {"Images/New.GIF", 1}});
    BuildTree(remote, QStringLiteral("/www/"), {{"Images/"}});
    TJobList jobs;
    TCompareContext context{*site, remote, jobs};
    CompareTrees(context, local, remote);
    EXPECT_EQ(Jobs(jobs), (QStringList{"10 /loc/Images/New.GIF -> /www/Images/new.gif"}));
}

TEST(CompareNames, RemoteDirOfJoinsAncestors)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/l/"), {{"a/"}, {"a/b/"}, {"a/b/c.htm"}, {"top.htm"}});
    const TTreeNode *c = tree.NodeAt(2);
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www/"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("\\www\\"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www/"), tree.NodeAt(3)), QStringLiteral("/www/"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 0), QStringLiteral("My Page.htm"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 1), QStringLiteral("my page.htm"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 2), QStringLiteral("MY PAGE.HTM"));
}
