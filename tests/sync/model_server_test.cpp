// Item models over a run's trees and upload list, against real servers: a
// listing, a compare, an upload run, a new listing after the server changed
// and a directory-change event, every step checked by the model testers.

#include "ftp/tm_ftp.h"
#include "model_support.h"
#include "platform/program_paths.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/run/upload_run.h"
#include "sync/tree/remote_listing.h"
#include "test_site_rules.h"
#include "tree_fixture.h"

#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Creates the parent directories first so nested paths such as "img/logo.gif" can be written.
// Returns true only when the file opened and every byte was written.
bool WriteLocal(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each test gets a fresh server of the parameter's kind, a temporary local directory, a new upload
// run, and three checked models over the run's local tree, server tree and job list. The models
// are declared after the run, so they are destroyed before it while the structures they read still
// exist.
class ModelsOnServer : public testing::TestWithParam<FtpServerKind>
{
protected:
    void SetUp() override
    {
        server = std::make_unique<RealFtpServer>(GetParam());
        // If the server did not start, the test stops here and shows the server's error.
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        // The site name includes the server kind, so runs against different servers use separate
        // site files.
        siteName = QStringLiteral("models_") + server->name();
        QDir().mkpath(SiteDir());
        // Deletes any site file of each kind left under this name by an earlier run, so the test
        // starts from nothing.
        for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
            QFile::remove(SiteDir() + siteName + QLatin1String(ext));
        // The trailing slash lets tests build paths as local + "index.htm".
        local = localDir.path() + u'/';
        run = std::make_unique<TUploadRun>();
        // The counter only ever grows. WaitForTree waits for a running total, so the second
        // listing waits for 2.
        run->Events().OnRemoteTreeReady = [this](TUploadRun *) { ++treeReady; };
        localModel = std::make_unique<TCheckedTreeModel>(run->LocalTree());
        remoteModel = std::make_unique<TCheckedTreeModel>(run->RemoteTree());
        jobModel = std::make_unique<TCheckedJobModel>(run->Jobs());
    }

    // Must run after the test has written its local files, because the final step scans the local
    // directory. The site is loaded first, then pointed at the test server, then adjusted before
    // the scan.
    void Prepare()
    {
        run->LoadSite(siteName);
        TSiteInfo &site = run->Site();
        UseTestServerSite(site, server->port(), local, server->homePath());
        site.saveserverdir = false;
        site.autoclose = false;
        run->Ftp().SetPassive(true);
        run->SetSaveCoalesceMs(0);
        run->ScanLocal();
    }

    bool WaitForTree(int count)
    {
        // Waits for both the tree-ready count and idle mode, because the event can arrive before
        // the run has gone back to idle. Gives up after 15 s.
        return waitUntil([&] { return treeReady >= count && run->Mode() == ModeIdle; }, 15000);
    }

    std::unique_ptr<RealFtpServer> server;
    QString siteName;
    QTemporaryDir localDir;
    QString local;
    std::unique_ptr<TUploadRun> run;
    std::unique_ptr<TCheckedTreeModel> localModel;
    std::unique_ptr<TCheckedTreeModel> remoteModel;
    std::unique_ptr<TCheckedJobModel> jobModel;
    int treeReady = 0;
};

} // namespace

TEST_P(ModelsOnServer, FollowListingCompareRunRelistingAndRescan)
{
    ASSERT_TRUE(server->writeFile("stale.htm", "old"));
    ASSERT_TRUE(server->writeFile("keep/k.htm", "kkk"));
    ASSERT_TRUE(WriteLocal(local + "index.htm", "<html>hello</html>"));
    ASSERT_TRUE(WriteLocal(local + "keep/k.htm", "kkk"));
    ASSERT_TRUE(WriteLocal(local + "img/logo.gif", "GIF89a"));
    Prepare();
    // Three top-level rows: img, index.htm and keep.
    ASSERT_EQ(localModel->Model.rowCount(), 3);

    // The listing after login fills the server tree.
    run->Connect();
    ASSERT_TRUE(WaitForTree(1));
    TFileTreeModel &remote = remoteModel->Model;
    // A persistent index and the raw node pointer are kept so the test can check later that the
    // relisting reused this node instead of rebuilding it.
    const QPersistentModelIndex kept(IndexAt(remote, "keep/k.htm"));
    ASSERT_TRUE(kept.isValid());
    TTreeNode *keptNode = remote.Node(kept);
    const QPersistentModelIndex stale(IndexAt(remote, "stale.htm"));
    ASSERT_TRUE(stale.isValid());

    // Compare and run: the delete, a directory and two uploads.
    run->CompareUp();
    // keep/k.htm holds "kkk" on both sides, so it adds no job. The four jobs are for stale.htm,
    // img, index.htm and img/logo.gif.
    EXPECT_EQ(jobModel->Model.rowCount(), 4);
    EXPECT_EQ(IndexAt(remote, "stale.htm").data(TFileTreeModel::MarkImageRole).toInt(), 6);
    run->StartUpload();
    // The upload gets up to 30 s.
    ASSERT_TRUE(waitUntil([&] { return !run->Uploading(); }, 30000));
    EXPECT_EQ(server->readFile("img/logo.gif"), QByteArray("GIF89a"));
    EXPECT_FALSE(stale.isValid()); // the delete removed its node
    EXPECT_TRUE(IndexAt(remote, "img/logo.gif").isValid());
    EXPECT_EQ(IndexAt(remote, "index.htm").data(TFileTreeModel::MarkImageRole).toInt(), 7);
    // Every job, including the delete and the directory, must have ended in JobDone.
    for (int row = 0; row < jobModel->Model.rowCount(); ++row)
        EXPECT_EQ(jobModel->Model.index(row, 0).data(TJobListModel::StateRole).toInt(), int(JobDone));

    // The server changes behind the program's back; a new listing updates
    // the tree in place: what stayed keeps its node and its index.
    ASSERT_TRUE(server->writeFile("keep/extra.htm", "e"));
    TNotices relisting;
    {
        // Notices are counted only while the token lives. The block ends the counting before the
        // later steps.
        const TListenerToken counting = CountNotices(run->RemoteTree(), relisting);
        run->ListRemoteTree();
        ASSERT_TRUE(WaitForTree(2));
    }
    // No reset and exactly one insert show the new listing was merged into the tree: only
    // keep/extra.htm was added.
    EXPECT_EQ(relisting.Resets, 0);
    EXPECT_EQ(relisting.Inserts, 1);
    EXPECT_EQ(relisting.Removes, 0);
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(remote.Node(kept), keptNode);
    EXPECT_TRUE(IndexAt(remote, "keep/extra.htm").isValid());

    // A directory-change event: the local tree is updated in place.
    TFileTreeModel &localTree = localModel->Model;
    const QPersistentModelIndex index(IndexAt(localTree, "index.htm"));
    TTreeNode *indexNode = localTree.Node(index);
    ASSERT_TRUE(WriteLocal(local + "img/new.gif", "n"));
    ASSERT_TRUE(QFile::remove(local + "keep/k.htm"));
    TNotices rescan;
    {
        const TListenerToken counting = CountNotices(run->LocalTree(), rescan);
        // The counts are checked right after this call returns, so the rescan and its notices
        // happen inside the call. The one insert is img/new.gif and the one removal is keep/k.htm.
        run->LocalDirectoryChanged();
    }
    EXPECT_EQ(rescan.Inserts, 1);
    EXPECT_EQ(rescan.Removes, 1);
    EXPECT_EQ(rescan.Resets, 0);
    EXPECT_EQ(localTree.Node(index), indexNode);
    EXPECT_TRUE(IndexAt(localTree, "img/new.gif").isValid());
    EXPECT_FALSE(IndexAt(localTree, "keep/k.htm").isValid());
    // The compare made before is void: the server tree's marks are gone.
    EXPECT_EQ(IndexAt(remote, "index.htm").data(TFileTreeModel::MarkImageRole).toInt(), -1);

    // The tree is cleared asynchronously, so the test waits up to 10 s for the server tree to have
    // no rows.
    run->Disconnect();
    // The session's end clears the server tree: one reset.
    EXPECT_TRUE(waitUntil([&] { return remote.rowCount() == 0; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Servers, ModelsOnServer,
                         testing::ValuesIn(allServerKinds()),
                         [](const testing::TestParamInfo<FtpServerKind> &info) {
                             // Parameter names in Google Test may hold only letters, digits and
                             // underscores, so dashes in the server kind name are replaced.
                             std::string name = serverKindName(info.param).toStdString();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

namespace {

// Two walks of the lister over one connection; the second is stopped after
// its first listing (the base directory).
class StoppedRelisting : public testing::TestWithParam<FtpServerKind>
{
};

} // namespace

TEST_P(StoppedRelisting, LeavesTheDirectoriesItDidNotReachEmpty)
{
    RealFtpServer server(GetParam());
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.writeFile("site/top.htm", "t"));
    ASSERT_TRUE(server.writeFile("site/a/x.htm", "x"));
    ASSERT_TRUE(server.writeFile("site/b/y.htm", "y"));
    TSiteInfo site;
    site.remotedir = server.homePath() + "site";
    TFileTree tree;
    TCheckedTreeModel checked(tree);
    TMFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.port());
    ftp.SetUsername(RealFtpServer::User());
    ftp.SetPassword(RealFtpServer::Password());
    ftp.SetPassive(true);
    ftp.SetCache(false);
    TRemoteLister lister(ftp, tree, site);
    // Passes each node the tree is about to remove on to the lister.
    TListenerToken removing = OnTreeRemoving(tree, [&lister](TTreeNode *n) { lister.TreeRemoving(n); });
    int walks = 0;
    int listings = 0;
    bool stopped = false;
    bool failed = false;
    // Each login starts a walk from the directory the connection is in.
    ftp.OnLoggedIn = [&](TMFtp *) { lister.Start(ftp.CurrentDirectory()); };
    // walks is 0 during the first walk, so every listing continues. During the second walk it is
    // 1, so the first listing, the base directory, is reported with false, which stops the walk.
    ftp.OnListingDone = [&](TMFtp *) {
        ++listings;
        const bool stop = walks == 1;
        lister.ListingDone(!stop);
        stopped |= stop;
    };
    ftp.OnFtpError = [&](TMFtp *, FtpError, const QString &) { failed = true; };
    lister.OnComplete = [&](TRemoteLister &) { ++walks; };
    ftp.Connect();
    // Waits up to 15 s for the first complete walk, or for an FTP error.
    ASSERT_TRUE(waitUntil([&] { return walks == 1 || failed; }, 15000));
    ASSERT_FALSE(failed);
    // Names indents children by two spaces. The full walk found both subdirectories and their
    // files.
    EXPECT_EQ(Names(tree).join('|'), QStringLiteral("a|  x.htm|b|  y.htm|top.htm"));
    TTreeNode *a = tree.FindChild(nullptr, "a");

    ASSERT_TRUE(server.writeFile("site/c.htm", "c"));
    lister.Start(ftp.CurrentDirectory());
    // The stopped walk is finished once the stop was sent and the connection is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return (stopped && !ftp.Busy()) || failed; }, 15000));
    // The base listing added c.htm. a and b were not listed again, so they are left with no
    // children, while a keeps its node.
    EXPECT_EQ(Names(tree).join('|'), QStringLiteral("a|b|c.htm|top.htm"));
    EXPECT_EQ(tree.FindChild(nullptr, "a"), a);
    EXPECT_TRUE(lister.PendingDirs().empty());
    ftp.Quit();
}

// This suite runs against only these two server kinds.
INSTANTIATE_TEST_SUITE_P(Servers, StoppedRelisting,
                         testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const testing::TestParamInfo<FtpServerKind> &info) {
                             return serverKindName(info.param).toStdString();
                         });
