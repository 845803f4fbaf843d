// The trees of the transfer window on a real server's site: manual jobs,
// the skip lists, the selection that follows the other side, and the site
// dialog's changes.

#include "transfer_window_fixture.h"

#include "support/qt_printers.h"
#include "sync/compare/compare_paths.h"
#include "sync/jobs/job.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {

using TransferWindowTrees = TransferWindowServer;

// Edits the selected node's name in place through the popup's rename, as
// a user types it.
void TypeNewName(QWidget *window, const char *treeName, const char *menuName, const char *item,
                 const QString &name)
{
    // ASSERT_* in a void helper only returns from the helper, so a failure here is recorded but
    // the calling test goes on with its next step.
    ASSERT_TRUE(ChoosePopupItem(window, menuName, item));
    auto *tree = window->findChild<QTreeView *>(QLatin1String(treeName));
    // The in-place editor is looked up as a child of the view's viewport, so it exists only while
    // the rename is open.
    QLineEdit *editor = tree->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "the name is edited in place";
    // Selecting the old text first makes the typed keys replace the whole name instead of adding
    // to it.
    editor->selectAll();
    QTest::keyClicks(editor, name);
    // A QPointer turns null if the view deletes the editor once the edit is committed, so the wait
    // below handles both a deleted and a merely hidden editor.
    QPointer<QLineEdit> watched(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the edit from the event loop.
    ASSERT_TRUE(waitUntil([&watched] { return !watched || !watched->isVisible(); }, 2000));
}

// Presses a message box button by its object name, for example "msgok" or "msgcancel", as a user
// answering the box would.
void Answer(QMessageBox *box, const char *button)
{
    ASSERT_NE(box, nullptr);
    box->findChild<QAbstractButton *>(QLatin1String(button))->click();
}

// Deleting a server directory from the popup marks it and its children, and uploading a local
// directory queues it and its file; both job sets go to the queue view and the list file.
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
    // Before the connection the upload entry cannot be chosen, so nothing is queued yet.
    EXPECT_FALSE(ChoosePopupItem(window.get(), "PopupMenu1", "menupopupload")) << "jobs need the session";
    ASSERT_TRUE(ConnectAndWait());

    // The remote tree is filled only by the listing that ConnectAndWait performs.
    TTreeNode *oldDir = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("old"));
    ASSERT_NE(oldDir, nullptr);
    SelectInTree(window.get(), "RemoteTree", oldDir);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menupopdelete"));
    EXPECT_EQ(oldDir->Mark(), MarkDelete);
    ASSERT_EQ(oldDir->ChildCount(), 2);
    EXPECT_EQ(oldDir->Child(0)->Mark(), MarkDelete);
    // Three jobs: the directory "old" plus its two files a.txt and b.txt, each marked for
    // deletion.
    ASSERT_EQ(window->Run().Jobs().Count(), 3);

    SelectInTree(window.get(), "LocalTree", newDir);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menupopupload"));
    EXPECT_EQ(newDir->Mark(), MarkUpload);
    // Five jobs: the three deletions plus "new" and "new/x.htm".
    ASSERT_EQ(window->Run().Jobs().Count(), 5);
    EXPECT_EQ(Queue()->model()->rowCount(), 5);
    EXPECT_FALSE(PendingPanel().isEmpty());
    // The list on disk has them, for a restart.
    TSiteInfo site;
    site.Load(QStringLiteral("win"));
    QFile list(site.LstFileName());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The list file holds one CRLF-terminated line per queued job, so five jobs give five line
    // ends.
    EXPECT_EQ(list.readAll().count("\r\n"), 5);

    ASSERT_TRUE(UploadAndWait());
    // The upload carries out both kinds of job: the server loses "old" and gains the local file
    // with the same bytes.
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
    // The compare queues deletions for files found only on the server, which is how stats/a.log
    // gets a job before the skip.
    Trigger("actcompareup");
    ASSERT_NE(window->Run().Jobs().FindByRemotePath(server->homePath() + QStringLiteral("stats/a.log")), nullptr)
        << "the compare queued the server-only files for deletion";

    TTreeNode *stats = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("stats"));
    ASSERT_NE(stats, nullptr);
    SelectInTree(window.get(), "RemoteTree", stats);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menuskipr"));
    // A directory is listed with a trailing slash, and every descendant is listed by its own path,
    // not only the top directory.
    const QStringList all{"stats/", "stats/a.log", "stats/sub/", "stats/sub/b.log"};
    QStringList skipped = window->Run().Site().skipremotefiles;
    // The skip list's order is not checked, so both sides are sorted before comparing; '/' sorts
    // before letters, so "stats/" comes first.
    skipped.sort();
    EXPECT_EQ(skipped, all);
    // Exactly the nodes under stats/ are flagged as skipped, and no other node in the tree is.
    for (TTreeNode *node : window->Run().RemoteTree().PreOrder())
        EXPECT_EQ(node->IsSkipped(), NodePath(node).startsWith(QLatin1String("stats/"))) << NodePath(node).toStdString();
    for (const QString &path : all)
        EXPECT_EQ(window->Run().Jobs().FindByRemotePath(server->homePath() + path.chopped(path.endsWith(u'/'))),
                  nullptr)
            << path.toStdString() << " is no longer queued";
    // Skipping removes only the jobs under stats/, so the upload of index.htm found by the compare
    // is still queued.
    EXPECT_EQ(window->Run().Jobs().Count(), 1) << "the upload of index.htm stays";
    // The skip list is saved with the site at once, not only when the window closes.
    TSiteInfo saved;
    saved.Load(QStringLiteral("win"));
    saved.skipremotefiles.sort();
    EXPECT_EQ(saved.skipremotefiles, all);

    // "No skip" on the still-selected directory removes only its own entry; its children stay
    // skipped.
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu2", "menunoskip"));
    EXPECT_FALSE(stats->IsSkipped());
    EXPECT_TRUE(stats->Child(0)->IsSkipped());
    saved.Load(QStringLiteral("win"));
    saved.skipremotefiles.sort();
    // After sorting, mid(1) drops "stats/" and keeps the three descendant entries.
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
    // Skipping a local entry triggers a rescan of the local side, which drops the entry from the
    // tree instead of flagging it.
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menuskipl"));
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); })); // the rescan runs on a worker
    // A local directory is stored in the skip list with a trailing slash, as on the server side.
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
    // The sizes differ so that the compare later queues exactly one upload for logo.gif.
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

    // The tree views show a proxy model, so the current index is mapped back to the file tree
    // model to get the node it stands for.
    const auto current = [this](const char *treeName) {
        auto *tree = window->findChild<QTreeView *>(QLatin1String(treeName));
        auto *proxy = qobject_cast<QAbstractProxyModel *>(tree->model());
        return qobject_cast<TFileTreeModel *>(proxy->sourceModel())->Node(proxy->mapToSource(tree->currentIndex()));
    };
    // Selecting in one tree moves the other tree's current node to the node with the same path,
    // for both files and directories.
    SelectInTree(window.get(), "LocalTree", logo);
    EXPECT_EQ(current("RemoteTree"), remoteLogo);
    SelectInTree(window.get(), "RemoteTree", remoteImg);
    EXPECT_EQ(current("LocalTree"), img);

    // One row of the queue selects both of its nodes.
    Trigger("actcompareup");
    ASSERT_EQ(window->Run().Jobs().Count(), 1);
    SelectInTree(window.get(), "LocalTree", img);
    // The queue row overrides the earlier selection of img: both trees jump to the job's local and
    // remote nodes.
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
    // The edit the fake site dialog applies is swapped for each step of the test; the hook
    // captures it by reference.
    std::function<void(TSiteInfo &)> edit;
    int sitesChanged = 0;
    TTransferHooks hooks;
    // Stands in for the site dialog: it loads the named site, applies the current edit, saves it
    // and reports success through the callback.
    hooks.EditSite = [&edit](QWidget *, const QString &name, TSiteEdited done) {
        TSiteInfo site;
        site.Load(name);
        edit(site);
        ASSERT_TRUE(site.Save());
        done(true);
    };
    // Counts how often the window reports that the site list changed.
    hooks.SitesChanged = [&sitesChanged] { ++sitesChanged; };
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait());
    ASSERT_NE(window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("root.htm")), nullptr);

    // Only the server directory: the server is listed again, the local
    // tree is not scanned (a file added since stays unseen).
    ASSERT_TRUE(WriteAll(local + QStringLiteral("late.htm"), "l\n"));
    // Only remotedir changes here, so the window lists the server again from the new directory.
    edit = [this](TSiteInfo &site) { site.remotedir = server->homePath() + QStringLiteral("other/"); };
    Trigger("actsiteman");
    // Done means that the listing shows the contents of other/ at the root and the window has gone
    // back to idle; the wait allows 10 seconds.
    ASSERT_TRUE(waitUntil([this] {
        return window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("o.htm")) != nullptr
               && window->Run().Mode() == ModeIdle;
    }, 10000));
    // The remote path label follows the new directory.
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("plremote"))->text().endsWith(QStringLiteral("other/")));
    // late.htm was written after the first scan; it is still absent, so the local tree was not
    // scanned again.
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("late.htm")), nullptr);
    // Changing only the server directory does not call SitesChanged.
    EXPECT_EQ(sitesChanged, 0);

    // The local skip list: the local side is read again.
    edit = [](TSiteInfo &site) { site.skiplocalfiles = QStringList{QStringLiteral("index.htm")}; };
    // A change to the local skip list scans the local side again: the new file appears and the
    // skipped one is gone.
    Trigger("actsiteman");
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("late.htm")), nullptr);
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("index.htm")), nullptr);
    // This edit calls SitesChanged once, unlike the directory change.
    EXPECT_EQ(sitesChanged, 1);
}

TEST_F(TransferWindowTrees, ALocalSkipFromTheSiteDialogRescansAndReloadsTheList)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "i\n"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("draft.htm"), "d\n"));
    SaveSite();
    TTransferHooks hooks;
    hooks.EditSite = [](QWidget *, const QString &name, TSiteEdited done) {
        TSiteInfo site;
        site.Load(name);
        site.skiplocalfiles = QStringList{QStringLiteral("draft.htm")};
        ASSERT_TRUE(site.Save());
        done(true);
    };
    int sitesChanged = 0;
    hooks.SitesChanged = [&sitesChanged] { ++sitesChanged; };
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait());
    Trigger("actcompareup");
    // Two rows: uploads of index.htm and draft.htm, since the server has neither.
    ASSERT_EQ(Queue()->model()->rowCount(), 2);
    const QString draftPath = local + QStringLiteral("draft.htm");
    ASSERT_NE(window->Run().Jobs().FindByLocalPath(draftPath), nullptr);
    // Seen only by a new listing of the server.
    ASSERT_TRUE(server->writeFile(QStringLiteral("late.htm"), "l"));

    // The fake dialog only adds draft.htm to the local skip list and leaves remotedir unchanged.
    Trigger("actsiteman");
    // A listing would have begun in the call: the server directory did not change.
    EXPECT_EQ(window->Run().Mode(), ModeIdle);
    // The rescan may finish after the call returns.
    ASSERT_TRUE(waitUntil([this] {
        return !window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("draft.htm"))
               && window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("index.htm"));
    }, 10000));
    // The skip edit calls SitesChanged once.
    EXPECT_EQ(sitesChanged, 1);
    // The list is read back as it was saved and linked to the new tree:
    // the skipped file's row no longer points into the local tree.
    ASSERT_EQ(Queue()->model()->rowCount(), 2);
    // The job for the skipped file survives the reload but has no node in the new local tree.
    TUploadJob *draftJob = window->Run().Jobs().FindByLocalPath(draftPath);
    ASSERT_NE(draftJob, nullptr);
    EXPECT_EQ(draftJob->LocalNode, nullptr);
    TUploadJob *indexJob = window->Run().Jobs().FindByLocalPath(local + QStringLiteral("index.htm"));
    ASSERT_NE(indexJob, nullptr);
    EXPECT_EQ(indexJob->LocalNode, window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("index.htm")));
    // No new server listing took place, so the file written after the compare is still unseen.
    EXPECT_EQ(window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("late.htm")), nullptr);

    // The upload keeps the user's latest word: the skipped file stays off
    // the server and its row leaves the list.
    ASSERT_TRUE(UploadAndWait());
    // The uploaded file on the server has the local bytes.
    EXPECT_EQ(server->readFile(QStringLiteral("index.htm")), QByteArray("i\n"));
    // The upload drops the job of the skipped file instead of sending it.
    EXPECT_FALSE(server->exists(QStringLiteral("draft.htm")));
    EXPECT_EQ(window->Run().Jobs().FindByLocalPath(draftPath), nullptr);
    // Only the index.htm row remains once the upload is done.
    EXPECT_EQ(Queue()->model()->rowCount(), 1);
}

TEST_F(TransferWindowTrees, RenamingALocalFileAsksFirst)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a\n"));
    SaveSite();
    Open();
    TTreeNode *a = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("a.htm"));
    ASSERT_NE(a, nullptr);
    SelectInTree(window.get(), "LocalTree", a);

    // Cancel: nothing changes on disk or in the tree.
    TypeNewName(window.get(), "LocalTree", "PopupMenu1", "menurename1", QStringLiteral("b.htm"));
    // Committing the typed name opens a confirmation, and nothing is renamed until it is answered.
    ASSERT_NE(window->RenameQuestion(), nullptr);
    // The question names the old and the new name, in that order, through the STR_RENAME format.
    EXPECT_EQ(window->RenameQuestion()->text(), StrFormat(STR_RENAME, {QStringLiteral("a.htm"), QStringLiteral("b.htm")}));
    Answer(window->RenameQuestion(), "msgcancel");
    EXPECT_TRUE(QFile::exists(local + QStringLiteral("a.htm")));
    EXPECT_EQ(a->Text(), QStringLiteral("a.htm"));

    TypeNewName(window.get(), "LocalTree", "PopupMenu1", "menurename1", QStringLiteral("b.htm"));
    Answer(window->RenameQuestion(), "msgok");
    // After "OK" the file is renamed on disk and the local side is scanned again on a worker, so
    // the test waits for the window to become idle.
    ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); })); // the rescan runs on a worker
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("a.htm")));
    EXPECT_TRUE(QFile::exists(local + QStringLiteral("b.htm")));
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("b.htm")), nullptr);
}

TEST_F(TransferWindowTrees, RenamingAServerFileRenamesItOnTheServer)
{
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("docs")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("docs/r.htm"), "r"));
    SaveSite();
    Open();
    TTreeNode *docs = nullptr;
    ASSERT_TRUE(ConnectAndWait());
    docs = window->Run().RemoteTree().FindChildExact(nullptr, QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    TTreeNode *r = window->Run().RemoteTree().FindChildExact(docs, QStringLiteral("r.htm"));
    ASSERT_NE(r, nullptr);
    SelectInTree(window.get(), "RemoteTree", r);
    TypeNewName(window.get(), "RemoteTree", "PopupMenu2", "menurename2", QStringLiteral("s.htm"));
    Answer(window->RenameQuestion(), "msgok");
    // A server rename is only seen by polling the server, for up to 10 seconds.
    ASSERT_TRUE(waitUntil([this] { return server->exists(QStringLiteral("docs/s.htm")); }, 10000));
    EXPECT_FALSE(server->exists(QStringLiteral("docs/r.htm")));
    // The rename runs over the open session and leaves it logged in.
    EXPECT_TRUE(window->Run().Ftp().LoggedIn());
}

TEST_F(TransferWindowTrees, DeletingALocalFileGoesThroughTheHook)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("gone.htm"), "g\n"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("stays.htm"), "s\n"));
    SaveSite();
    QStringList asked;
    bool succeed = true;
    TTransferHooks hooks;
    // The hook captures by reference, so later changes to succeed take effect; it records every
    // path it is asked for and removes the file only while succeed is true.
    hooks.DeleteLocal = [&](QWidget *, const QString &path) {
        asked << path;
        return succeed && QFile::remove(path);
    };
    Open(hooks);
    ASSERT_TRUE(ConnectAndWait());
    // The compare queues an upload for gone.htm, whose node is then deleted.
    Trigger("actcompareup");
    TUploadJob *job = window->Run().Jobs().FindByLocalPath(local + QStringLiteral("gone.htm"));
    ASSERT_NE(job, nullptr);

    TTreeNode *stays = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("stays.htm"));
    SelectInTree(window.get(), "LocalTree", stays);
    // The hook reports failure without touching the file, so the window shows an error and keeps
    // the node.
    succeed = false;
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menudeletefile"));
    ASSERT_TRUE(waitUntil([this] { return Box("errorbox") != nullptr; }, 2000));
    // The error text is STR_DELFILE formatted with the full local path.
    EXPECT_EQ(Box("errorbox")->text(), StrFormat(STR_DELFILE, {local + QStringLiteral("stays.htm")}));
    EXPECT_NE(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("stays.htm")), nullptr);

    succeed = true;
    TTreeNode *gone = window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("gone.htm"));
    SelectInTree(window.get(), "LocalTree", gone);
    ASSERT_TRUE(ChoosePopupItem(window.get(), "PopupMenu1", "menudeletefile"));
    // On success the hook was given the full path of the selected file.
    EXPECT_EQ(asked.last(), local + QStringLiteral("gone.htm"));
    // The node leaves the tree at once, with no rescan to wait for.
    EXPECT_EQ(window->Run().LocalTree().FindChildExact(nullptr, QStringLiteral("gone.htm")), nullptr);
    // The queued job stays but is detached from the deleted node.
    EXPECT_EQ(job->LocalNode, nullptr);
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("gone.htm")));
}

} // namespace
