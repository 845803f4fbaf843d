// The trees of the transfer window on a real server's site: manual jobs,
// the skip lists, the selection that follows the other side, and the site
// dialog's changes.

#include "transfer_window_fixture.h"

#include "support/qt_printers.h"
#include "sync/compare/compare_paths.h"
#include "sync/jobs/job.h"

namespace {

using TransferWindowTrees = TransferWindowServer;

TEST_F(TransferWindowTrees, ManualDeleteAndUploadFromThePopups)
{
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("old")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("old/a.txt"), "a"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("old/b.txt"), "b"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("new/x.htm"), "<p>x</p>\n"));
    SaveSite();
    Open();
    TTreeNode *newDir = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("new"));
    ASSERT_NE(newDir, nullptr);
    SelectInTree(window.get(), "LocalTree", newDir);
    EXPECT_FALSE(ChoosePopupItem(window.get(), "PopupMenu1", "menupopupload")) << "jobs need the session";
    ASSERT_TRUE(ConnectAndWait());

    TTreeNode *oldDir = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("old"));
    ASSERT_NE(oldDir, nullptr);
    SelectInTree(window.get(), "RemoteTree", oldDir);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menupopdelete"));
    EXPECT_EQ(oldDir->Mark(), MarkDelete);
    ASSERT_EQ(oldDir->ChildCount(), 2);
    EXPECT_EQ(oldDir->Child(0)->Mark(), MarkDelete);
    ASSERT_EQ(window->Run().Jobs().Count(), 3);

    SelectInTree(window.get(), "LocalTree", newDir);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menupopupload"));
    EXPECT_EQ(newDir->Mark(), MarkUpload);
    ASSERT_EQ(window->Run().Jobs().Count(), 5);
    EXPECT_EQ(Queue()->model()->rowCount(), 5);
    EXPECT_FALSE(PendingPanel().isEmpty());
    // The list on disk has them, for a restart.
    TSiteInfo site;
    site.Load(QStringLiteral("win"));
    QFile list(site.LstFileName());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll().count("\r\n"), 5);

    ASSERT_TRUE(UploadAndWait());
    EXPECT_FALSE(server->exists(QStringLiteral("old")));
    EXPECT_EQ(server->readFile(QStringLiteral("new/x.htm")), QByteArray("<p>x</p>\n"));
}

TEST_F(TransferWindowTrees, SkippingAServerDirectorySkipsEveryDescendantAndNoSkipOnlyItself)
{
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("stats")));
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("stats/sub")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("stats/a.log"), "a"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("stats/sub/b.log"), "b"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "i\n"));
    SaveSite();
    Open();
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    ASSERT_NE(window->Run().Jobs().FindByRemotePath(server->homePath() + QStringLiteral("stats/a.log")), nullptr)
        << "the compare queued the server-only files for deletion";

    TTreeNode *stats = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("stats"));
    ASSERT_NE(stats, nullptr);
    SelectInTree(window.get(), "RemoteTree", stats);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menuskipr"));
    const QStringList all{"stats/", "stats/a.log", "stats/sub/", "stats/sub/b.log"};
    QStringList skipped = window->Run().Site().skipremotefiles;
    skipped.sort();
    EXPECT_EQ(skipped, all);
    for (TTreeNode *node : window->Run().RemoteTree().PreOrder())
        EXPECT_EQ(node->IsSkipped(), NodePath(node).startsWith(QLatin1String("stats/"))) << NodePath(node).toStdString();
    for (const QString &path : all)
        EXPECT_EQ(window->Run().Jobs().FindByRemotePath(server->homePath() + path.chopped(path.endsWith(u'/'))),
                  nullptr)
            << path.toStdString() << " is no longer queued";
    EXPECT_EQ(window->Run().Jobs().Count(), 1) << "the upload of index.htm stays";
    TSiteInfo saved;
    saved.Load(QStringLiteral("win"));
    saved.skipremotefiles.sort();
    EXPECT_EQ(saved.skipremotefiles, all);

    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menunoskip"));
    EXPECT_FALSE(stats->IsSkipped());
    EXPECT_TRUE(stats->Child(0)->IsSkipped());
    saved.Load(QStringLiteral("win"));
    saved.skipremotefiles.sort();
    EXPECT_EQ(saved.skipremotefiles, all.mid(1));
}

TEST_F(TransferWindowTrees, SkippingALocalEntryRescansWithoutIt)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("drafts/d.htm"), "d\n"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "i\n"));
    SaveSite();
    Open();
    TTreeNode *drafts = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("drafts"));
    ASSERT_NE(drafts, nullptr);
    SelectInTree(window.get(), "LocalTree", drafts);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menuskipl"));
    EXPECT_EQ(window->Run().Site().skiplocalfiles, QStringList{QStringLiteral("drafts/")});
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("drafts")), nullptr);
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("index.htm")), nullptr);
    TSiteInfo saved;
    saved.Load(QStringLiteral("win"));
    EXPECT_EQ(saved.skiplocalfiles, QStringList{QStringLiteral("drafts/")});
}

TEST_F(TransferWindowTrees, SelectingANodeSelectsItsCounterpart)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("img/logo.gif"), "gif"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("img/logo.gif"), "older")); // another size
    SaveSite();
    Open();
    ASSERT_TRUE(ConnectAndWait());
    TTreeNode *img = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    TTreeNode *logo = window->Run().LocalTree().FindChildExact(img, QStringLiteral("logo.gif"));
    TTreeNode *remoteImg = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("img"));
    ASSERT_NE(remoteImg, nullptr);
    TTreeNode *remoteLogo = window->Run().RemoteTree().FindChildExact(remoteImg, QStringLiteral("logo.gif"));
    ASSERT_TRUE(logo && remoteLogo);

    const auto current = [this](const char *treeName) {
        auto *tree = window->findChild<QTreeView *>(QLatin1String(treeName));
        auto *proxy = qobject_cast<QAbstractProxyModel *>(tree->model());
        return qobject_cast<TFileTreeModel *>(proxy->sourceModel())->Node(proxy->mapToSource(tree->currentIndex()));
    };
    SelectInTree(window.get(), "LocalTree", logo);
    EXPECT_EQ(current("RemoteTree"), remoteLogo);
    SelectInTree(window.get(), "RemoteTree", remoteImg);
    EXPECT_EQ(current("LocalTree"), img);

    // One row of the queue selects both of its nodes.
    Trigger("actcompareup");
    ASSERT_EQ(window->Run().Jobs().Count(), 1);
    SelectInTree(window.get(), "LocalTree", img);
    Queue()->selectRow(0);
    EXPECT_EQ(current("LocalTree"), logo);
    EXPECT_EQ(current("RemoteTree"), remoteLogo);
}

TEST_F(TransferWindowTrees, TheSiteDialogsChangesReachTheTreesTheyConcern)
{
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("other")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("other/o.htm"), "o"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("root.htm"), "r"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "i\n"));
    SaveSite();
    std::function<void(TSiteInfo &)> edit;
    int sitesChanged = 0;
    TTransferHooks hooks;
    hooks.EditSite = [&edit](QWidget *, const QString &name, TSiteEdited done) {
        TSiteInfo site;
        site.Load(name);
        edit(site);
        ASSERT_TRUE(site.Save());
        done(true);
    };
    hooks.SitesChanged = [&sitesChanged] { ++sitesChanged; };
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait());
    ASSERT_NE(window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("root.htm")), nullptr);

    // Only the server directory: the server is listed again, the local
    // tree is not scanned (a file added since stays unseen).
    ASSERT_TRUE(WriteAll(local + QStringLiteral("late.htm"), "l\n"));
    edit = [this](TSiteInfo &site) { site.remotedir = server->homePath() + QStringLiteral("other/"); };
    Trigger("actsiteman");
    ASSERT_TRUE(waitUntil([this] {
        return window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("o.htm")) != nullptr
               && window->Run().Mode() == ModeIdle;
    }, 10000));
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("plremote"))->text().endsWith(QStringLiteral("other/")));
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("late.htm")), nullptr);
    EXPECT_EQ(sitesChanged, 0);

    // The local skip list: the local side is read again.
    edit = [](TSiteInfo &site) { site.skiplocalfiles = QStringList{QStringLiteral("index.htm")}; };
    Trigger("actsiteman");
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("late.htm")), nullptr);
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("index.htm")), nullptr);
    EXPECT_EQ(sitesChanged, 1);
}

} // namespace
