// The breadth-first listing of a server tree against real servers.

#include "ftp/tm_ftp.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/compare.h"
#include "sync/dir_record.h"
#include "sync/remote_listing.h"
#include "tree_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

class RemoteListerOnServer : public RealServerTest {};

TEST_P(RemoteListerOnServer, ListsTheWholeTreeBreadthFirstAndRecordsIt)
{
    ASSERT_TRUE(server().makeDirectory("site/Web Dir/deeper"));
    ASSERT_TRUE(server().makeDirectory("site/empty"));
    ASSERT_TRUE(server().makeDirectory("site/stats"));
    ASSERT_TRUE(server().writeFile("site/My Page.htm", "hello"));
    ASSERT_TRUE(server().writeFile("site/Web Dir/sub page.htm", "12345678"));
    ASSERT_TRUE(server().writeFile("site/Web Dir/deeper/x.gif", "xyz"));
    ASSERT_TRUE(server().writeFile("site/stats/log.txt", "1"));

    auto site = MakeSite("lister_" + server().name(), "/loc", server().homePath() + "site");
    site->skipremotefiles = QStringList{"stats/"};
    QFile::remove(site->RdrFileName());

    TMFtp ftp;
    ftp.SetServer("127.0.0.1");
    ftp.SetPort(server().port());
    ftp.SetUsername(RealFtpServer::User);
    ftp.SetPassword(RealFtpServer::Password);
    ftp.SetPassive(passive());
    TFileTree tree;
    TRemoteLister lister(ftp, tree, *site);
    tree.OnRemoving = [&lister](TFileTree &, TTreeNode *removed) { lister.TreeRemoving(removed); };
    QStringList listed;
    bool complete = false;
    bool failed = false;
    ftp.OnLoggedIn = [&](TMFtp *) { lister.Start(ftp.CurrentDirectory()); };
    ftp.OnListingDone = [&](TMFtp *) {
        listed << ftp.FileMask();
        lister.ListingDone();
    };
    QStringList trace;
    ftp.OnFtpError = [&](TMFtp *, FtpError, const QString &text) {
        trace << "error: " + text;
        failed = true;
    };
    ftp.OnFtpInfo = [&](TMFtp *, FtpInfo, const QString &text) { trace << text; };
    lister.OnComplete = [&](TRemoteLister &) { complete = true; };
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return complete || failed; }, 30000))
        << trace.join(QLatin1Char('\n')).toStdString() << "\nlisted: " << listed.join('|').toStdString();
    ASSERT_TRUE(complete) << trace.join(QLatin1Char('\n')).toStdString();

    const QString base = site->RemotePath();
    EXPECT_EQ(listed, (QStringList{base, base + "empty", base + "stats", base + "Web Dir",
                                   base + "Web Dir/deeper"}));
    EXPECT_EQ(Names(tree), (QStringList{"empty", "My Page.htm", "stats", "  log.txt", "Web Dir", "  deeper",
                                        "    x.gif", "  sub page.htm"}));
    const TTreeNode *sub = tree.FindChild(tree.FindChild(nullptr, "Web Dir"), "sub page.htm");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Data()->Size, 8);
    EXPECT_EQ(sub->Data()->DirPath, base + "Web Dir/");
    EXPECT_EQ(sub->Data()->RelPath, QStringLiteral("Web Dir/"));
    EXPECT_FALSE(sub->Data()->DateText.isEmpty());
    EXPECT_EQ(tree.FindChild(nullptr, "stats")->ImageIndex, ImgSkipDir);

    // The walk left its record behind, and the record reads back.
    ASSERT_TRUE(RecordHeaderMatches(base, site->RdrFileName()));
    TFileTree record;
    ASSERT_TRUE(LoadDirRecord(record, site->RdrFileName(), *site));
    EXPECT_EQ(Names(record), Names(tree));

    // A local tree holding the same files compares equal, blanks and all.
    TFileTree local;
    BuildTree(local, "/loc/", {{"empty/"}, {"My Page.htm", 5}, {"Web Dir/"}, {"Web Dir/deeper/"},
                               {"Web Dir/deeper/x.gif", 3}, {"Web Dir/sub page.htm", 8}});
    TJobList jobs;
    TCompareContext context{*site, tree, jobs};
    CompareTrees(context, local, tree);
    EXPECT_EQ(Jobs(jobs), QStringList());
    QFile::remove(site->RdrFileName());
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteListerOnServer, testing::ValuesIn(realServerParamsPassive()),
                         realServerParamName);
