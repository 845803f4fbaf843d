// The breadth-first listing of a server tree against real servers.

#include "ftp/tm_ftp.h"
#include "sync/models/node_icons.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/compare/compare.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/remote_listing.h"
#include "tree_fixture.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

class RemoteListerOnServer : public RealServerTest {};

namespace {

struct TListingRun
{
    QStringList listed; // the directories in the order they were listed
    bool complete = false;
    QString trace;
};

// Logs in and lets a TRemoteLister walk the site's server directory.
TListingRun ListSite(RealFtpServer &server, bool passive, TSiteInfo &site, TFileTree &tree)
{
    TListingRun run;
    TMFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server.port());
    ftp.SetUsername(RealFtpServer::User());
    ftp.SetPassword(RealFtpServer::Password());
    ftp.SetPassive(passive);
    ftp.SetCache(false); // the cache is keyed by the working directory, not the listed one
    TRemoteLister lister(ftp, tree, site);
    TListenerToken removing = OnTreeRemoving(tree, [&lister](TTreeNode *removed) { lister.TreeRemoving(removed); });
    bool failed = false;
    ftp.OnLoggedIn = [&](TMFtp *) { lister.Start(ftp.CurrentDirectory()); };
    ftp.OnListingDone = [&](TMFtp *) {
        run.listed << ftp.FileMask();
        lister.ListingDone();
    };
    ftp.OnFtpError = [&](TMFtp *, FtpError, const QString &text) {
        run.trace += "error: " + text + "\n";
        failed = true;
    };
    ftp.OnFtpInfo = [&](TMFtp *, FtpInfo, const QString &text) { run.trace += text + "\n"; };
    lister.OnComplete = [&](TRemoteLister &) { run.complete = true; };
    ftp.Connect();
    EXPECT_TRUE(waitUntil([&] { return run.complete || failed; }, 30000))
        << "the listing neither completed nor failed in time:\n" << run.trace.toStdString();
    return run;
}

} // namespace

TEST_P(RemoteListerOnServer, ListsTheWholeTreeBreadthFirstAndRecordsIt)
{
    ASSERT_TRUE(server().makeDirectory("site/web/deeper"));
    ASSERT_TRUE(server().makeDirectory("site/empty"));
    ASSERT_TRUE(server().makeDirectory("site/stats"));
    ASSERT_TRUE(server().writeFile("site/My Page.htm", "hello"));
    ASSERT_TRUE(server().writeFile("site/web/sub page.htm", "12345678"));
    ASSERT_TRUE(server().writeFile("site/web/deeper/x.gif", "xyz"));
    ASSERT_TRUE(server().writeFile("site/stats/log.txt", "1"));

    auto site = MakeSite("lister_" + server().name(), "/loc", server().homePath() + "site");
    site->skipremotefiles = QStringList{"stats/"};
    QFile::remove(site->RdrFileName());
    TFileTree tree;
    const TListingRun run = ListSite(server(), passive(), *site, tree);
    ASSERT_TRUE(run.complete) << run.trace.toStdString();

    // Breadth-first: the base, its three directories in the server's order,
    // then the one below.
    const QString base = site->RemotePath();
    ASSERT_EQ(run.listed.size(), 5) << run.listed.join('|').toStdString();
    EXPECT_EQ(run.listed.first(), base);
    EXPECT_EQ(run.listed.last(), base + "web/deeper");
    QStringList middle = run.listed.mid(1, 3);
    middle.sort();
    EXPECT_EQ(middle.join('|'), QStringList({base + "empty", base + "stats", base + "web"}).join('|'));

    EXPECT_EQ(Names(tree).join('|'),
              QStringLiteral("empty|My Page.htm|stats|  log.txt|web|  deeper|    x.gif|  sub page.htm"));
    const TTreeNode *sub = tree.FindChild(tree.FindChild(nullptr, "web"), "sub page.htm");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Data()->Size, 8);
    EXPECT_EQ(sub->Data()->DirPath, base + "web/");
    EXPECT_EQ(sub->Data()->RelPath, QStringLiteral("web/"));
    EXPECT_FALSE(sub->Data()->DateText.isEmpty());
    EXPECT_EQ(NodeImageIndex(tree.FindChild(nullptr, "stats")), ImgSkipDir);

    // The walk left its record behind, and the record reads back.
    ASSERT_TRUE(RecordHeaderMatches(base, site->RdrFileName()));
    TFileTree record;
    ASSERT_TRUE(LoadDirRecord(record, site->RdrFileName(), *site));
    EXPECT_EQ(Names(record).join('|'), Names(tree).join('|'));

    // A local tree holding the same files compares equal, blanks and all.
    TFileTree local;
    BuildTree(local, "/loc/", {{"empty/"}, {"My Page.htm", 5}, {"web/"}, {"web/deeper/"},
                               {"web/deeper/x.gif", 3}, {"web/sub page.htm", 8}});
    TJobList jobs;
    TCompareContext context{*site, tree, jobs};
    CompareTrees(context, local, tree);
    EXPECT_EQ(Jobs(jobs).join('|'), QString());
    QFile::remove(site->RdrFileName());
}

TEST_P(RemoteListerOnServer, ListsDirectoriesWithBlanksInTheirNames)
{
    ASSERT_TRUE(server().makeDirectory("site/Web Dir/two  blanks"));
    ASSERT_TRUE(server().writeFile("site/Web Dir/two  blanks/a b.htm", "1"));
    auto site = MakeSite("blanks_" + server().name(), "/loc", server().homePath() + "site");
    QFile::remove(site->RdrFileName());
    TFileTree tree;
    const TListingRun run = ListSite(server(), passive(), *site, tree);
    ASSERT_TRUE(run.complete) << run.trace.toStdString();
    EXPECT_EQ(Names(tree).join('|'), QStringLiteral("Web Dir|  two  blanks|    a b.htm"));
    QFile::remove(site->RdrFileName());
}

TEST_P(RemoteListerOnServer, ADirectoryThatCannotBeListedDoesNotStopTheWalk)
{
    ASSERT_TRUE(server().makeDirectory("site/locked/inner"));
    ASSERT_TRUE(server().writeFile("site/open/page.htm", "1"));
    ASSERT_EQ(::chmod(QFile::encodeName(server().localPath("site/locked")).constData(), 0), 0);
    auto site = MakeSite("locked_" + server().name(), "/loc", server().homePath() + "site");
    QFile::remove(site->RdrFileName());
    TFileTree tree;
    const TListingRun run = ListSite(server(), passive(), *site, tree);
    ::chmod(QFile::encodeName(server().localPath("site/locked")).constData(), 0755);
    ASSERT_TRUE(run.complete) << run.trace.toStdString();
    // What a server shows of a directory it cannot read differs (nothing,
    // an error, the directory's own entry); the rest of the tree is there.
    ASSERT_NE(tree.FindChild(nullptr, "locked"), nullptr);
    const TTreeNode *open = tree.FindChild(nullptr, "open");
    ASSERT_NE(open, nullptr);
    EXPECT_NE(tree.FindChild(open, "page.htm"), nullptr);
    QFile::remove(site->RdrFileName());
}

// Servers answer LIST of a link to a file with the link's own line (named
// as listed or by its full path): the walk then takes it for the file it is
// and goes on; a link to a directory is listed like one.
TEST_P(RemoteListerOnServer, LinksToFilesAndDirectoriesEachTakeTheirKind)
{
    ASSERT_TRUE(server().makeDirectory("site/web/inner"));
    ASSERT_TRUE(server().writeFile("site/web/page.htm", "1"));
    ASSERT_TRUE(server().writeFile("site/R-3.4.0.pkg", "12345"));
    const QByteArray local = QFile::encodeName(server().localPath("site"));
    ASSERT_EQ(::symlink("R-3.4.0.pkg", QByteArray(local + "/latest").constData()), 0);
    ASSERT_EQ(::symlink("web", QByteArray(local + "/current").constData()), 0);
    ASSERT_EQ(::symlink("R-3.4.0.pkg", QByteArray(local + "/web/pkg link").constData()), 0);
    auto site = MakeSite("links_" + server().name(), "/loc", server().homePath() + "site");
    QFile::remove(site->RdrFileName());
    TFileTree tree;
    const TListingRun run = ListSite(server(), passive(), *site, tree);
    ASSERT_TRUE(run.complete) << run.trace.toStdString();
    EXPECT_EQ(Names(tree).join('|'),
              QStringLiteral("current|  inner|  page.htm|  pkg link|latest|R-3.4.0.pkg|"
                             "web|  inner|  page.htm|  pkg link"));
    const TTreeNode *latest = tree.FindChild(nullptr, "latest");
    ASSERT_NE(latest, nullptr);
    EXPECT_FALSE(latest->Data()->IsDirectory);
    EXPECT_EQ(NodeImageIndex(latest), ImgFile);
    EXPECT_FALSE(latest->Data()->DateText.isEmpty());
    EXPECT_TRUE(tree.FindChild(nullptr, "current")->Data()->IsDirectory);
    const TTreeNode *pkgLink = tree.FindChild(tree.FindChild(nullptr, "web"), "pkg link");
    ASSERT_NE(pkgLink, nullptr);
    EXPECT_FALSE(pkgLink->Data()->IsDirectory);
    // The walk listed each link once and nothing below a link to a file.
    for (const QString &listed : run.listed)
        EXPECT_FALSE(listed.contains(QStringLiteral("latest/")) || listed.contains(QStringLiteral("pkg link/")))
            << listed.toStdString();
    QFile::remove(site->RdrFileName());
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteListerOnServer, testing::ValuesIn(realServerParamsPassive()),
                         realServerParamName);
