#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A site of 100,000 files in 5,000 directories. Nothing is timed: a
// quadratic step would simply never finish within the test's time-out.

namespace {

void BuildSite(TFileTree &tree, const QString &base)
{
    for (int d = 0; d < 5000; ++d) {
        const QString dirName = QStringLiteral("Dir %1").arg(d, 4, 10, QLatin1Char('0'));
        auto dir = std::make_unique<TMyFtpFileInfo>();
        dir->FileName = dirName;
        dir->IsDirectory = true;
        dir->DirPath = base;
        TTreeNode *node = tree.Add(nullptr, std::move(dir));
        for (int f = 19; f >= 0; --f) {
            auto file = std::make_unique<TMyFtpFileInfo>();
            file->FileName = QStringLiteral("Page %1.htm").arg(f);
            file->Size = f;
            file->DateText = QStringLiteral("2003/05/01 10:22");
            file->DirPath = base + dirName + QLatin1Char('/');
            file->RelPath = dirName + QLatin1Char('/');
            tree.Add(node, std::move(file));
        }
    }
    tree.Sort();
}

} // namespace

TEST(CompareScale, HundredThousandFilesInFiveThousandDirectories)
{
    auto site = MakeSite("big", "/loc", "/www");
    TFileTree local, remote;
    BuildSite(local, "/loc/");
    BuildSite(remote, "/www/");
    ASSERT_EQ(local.Count(), 105000);

    {
        TJobList jobs;
        TCompareContext context{*site, remote, jobs};
        CompareTrees(context, local, remote);
        EXPECT_TRUE(jobs.IsEmpty());
    }

    // One directory gone from the server, one file changed, one file new.
    remote.Remove(remote.FindChild(nullptr, "dir 2500"));
    remote.FindChild(remote.FindChild(nullptr, "Dir 0007"), "Page 3.htm")->Data()->Size = 1;
    remote.Remove(remote.FindChild(remote.FindChild(nullptr, "Dir 4999"), "Page 19.htm"));
    TJobList jobs;
    TCompareContext context{*site, remote, jobs};
    CompareTrees(context, local, remote);
    EXPECT_EQ(jobs.Count(), 1 + 1 + 21);
    EXPECT_EQ(jobs.At(0)->RemotePath(), QStringLiteral("/www/Dir 0007/Page 3.htm"));
    // Asked again, nothing is added.
    CompareTrees(context, local, remote);
    EXPECT_EQ(jobs.Count(), 23);

    // Every node finds its counterpart.
    int found = 0;
    local.Walk([&](TTreeNode *n, int) { found += FindCounterpart(remote, n) != nullptr; });
    EXPECT_EQ(found, 105000 - 21 - 1);

    // The record of the whole tree reads back.
    QTemporaryDir dir;
    ASSERT_TRUE(SaveDirRecord(local, dir.path() + "/big.ldr", LocalRecordKind, *site));
    TFileTree loaded;
    ASSERT_TRUE(LoadDirRecord(loaded, dir.path() + "/big.ldr", *site));
    EXPECT_EQ(loaded.Count(), local.Count());
}
