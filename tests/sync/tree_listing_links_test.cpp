// Links in the breadth-first listing of a server tree, against a scripted
// server: what each kind of server answers when a link is listed like a
// directory, and that none of it stops the walk.

#include "ftp/ftp_file_info_list.h"
#include "ftp/tm_ftp.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"
#include "sync/compare/compare_paths.h"
#include "sync/models/node_icons.h"
#include "sync/tree/remote_listing.h"
#include "tree_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

void ExpectListing(ScriptedFtpServer &server, const char *command, const QByteArray &lines)
{
    server.expect(s("PASV")).pasv();
    server.expect(s(command)).reply(s("150 here")).dataSend(lines).waitData().reply(s("226 done"));
}

TEST(RemoteListingLinks, ALinkThatIsNoDirectoryBecomesAFileAndTheWalkGoesOn)
{
    ScriptedFtpServer server;
    server.expect(s("USER bob")).reply(s("331 password"));
    server.expect(s("PASS pw")).reply(s("230 in"));
    server.always(s("SYST")).reply(s("215 UNIX Type: L8"));
    server.always(s("REST")).reply(s("350 ok"));
    server.always(s("PWD")).reply(s("257 \"/www\""));
    server.always(s("TYPE")).reply(s("200 ok"));
    ExpectListing(server, "LIST /www/",
                  "lrwxrwxrwx 1 u g  3 Dec 12 10:00 current -> web\r\n"
                  "lrwxrwxrwx 1 u g 11 Dec 12  2025 latest -> R-3.4.0.pkg\r\n"
                  "lrwxrwxrwx 1 u g 11 Dec 12 10:02 my link -> R-3.4.0.pkg\r\n"
                  "lrwxrwxrwx 1 u g  7 Dec 12 10:03 gone -> nowhere\r\n"
                  "-rw-r--r-- 1 u g  5 Dec 12 10:04 R-3.4.0.pkg\r\n"
                  "drwxr-xr-x 2 u g 512 Dec 12 10:05 web\r\n");
    ExpectListing(server, "LIST /www/current", "-rw-r--r-- 1 u g 1 Dec 12 10:00 page.htm\r\n");
    // Listed by its full path, as ls does for a file named on its command line.
    ExpectListing(server, "LIST /www/latest",
                  "lrwxrwxrwx 1 u g 11 Dec 12 10:01 /www/latest -> R-3.4.0.pkg\r\n");
    // A name with a blank is listed from inside: the link is no directory to go into.
    server.expect(s("CWD /www/my link")).reply(s("550 Not a directory"));
    server.expect(s("PASV")).pasv();
    server.expect(s("LIST /www/gone")).reply(s("550 No such file or directory"));
    ExpectListing(server, "LIST /www/web", "-rw-r--r-- 1 u g 1 Dec 12 10:00 page.htm\r\n");

    auto site = MakeSite("links_scripted", "/loc", "/www");
    QFile::remove(site->RdrFileName());
    TFileTree tree;
    TMFtp ftp;
    ftp.SetServer(s("127.0.0.1"));
    ftp.SetPort(server.port());
    ftp.SetUsername(s("bob"));
    ftp.SetPassword(s("pw"));
    ftp.SetPassive(true);
    ftp.SetCache(false);
    TRemoteLister lister(ftp, tree, *site);
    bool complete = false;
    bool failed = false;
    ftp.OnLoggedIn = [&](TMFtp *) { lister.Start(ftp.CurrentDirectory()); };
    ftp.OnListingDone = [&](TMFtp *) { lister.ListingDone(); };
    QString trace;
    ftp.OnFtpError = [&](TMFtp *, FtpError, const QString &text) {
        trace += s("error: ") + text;
        failed = true;
    };
    lister.OnComplete = [&](TRemoteLister &) { complete = true; };
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return complete || failed; }, 20000));
    ASSERT_TRUE(complete) << trace.toStdString() << server.commandTexts().join('|').toStdString();
    EXPECT_TRUE(server.unexpected().isEmpty())
        << server.unexpected().join('|').toStdString() << "\n" << server.commandTexts().join('|').toStdString();

    EXPECT_EQ(Names(tree).join('|'),
              s("current|  page.htm|gone|latest|my link|R-3.4.0.pkg|web|  page.htm"));
    for (const char *name : {"latest", "my link", "gone"}) {
        SCOPED_TRACE(name);
        const TTreeNode *node = tree.FindChild(nullptr, s(name));
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->Data()->IsDirectory);
        EXPECT_EQ(NodeImageIndex(node), ImgFile);
    }
    const TTreeNode *latest = tree.FindChild(nullptr, s("latest"));
    EXPECT_EQ(latest->Data()->Size, 11);
    EXPECT_EQ(latest->Data()->DateText, s("2025/12/12 12:00"));
    EXPECT_TRUE(tree.FindChild(nullptr, s("current"))->Data()->IsDirectory);
    QFile::remove(site->RdrFileName());
}

TEST(RemoteListingLinks, TheLinksOwnLineTellsAFileFromADirectory)
{
    const QString link = s("-> R-3.4.0.pkg");
    EXPECT_TRUE(ListsTheLinkItself({s("lrwxrwxrwx 1 u g 11 Dec 12 10:01 latest -> R-3.4.0.pkg")}, link));
    EXPECT_TRUE(ListsTheLinkItself({s("total 0"), s("lrwxrwxrwx 1 u g 11 Dec 12 10:01 /www/latest -> R-3.4.0.pkg"), s("")}, link));
    // The content of a directory: other lines, or more than one.
    EXPECT_FALSE(ListsTheLinkItself({}, link));
    EXPECT_FALSE(ListsTheLinkItself({s("-rw-r--r-- 1 u g 5 Dec 12 10:01 R-3.4.0.pkg")}, link));
    EXPECT_FALSE(ListsTheLinkItself({s("lrwxrwxrwx 1 u g 11 Dec 12 10:01 a -> elsewhere")}, link));
    EXPECT_FALSE(ListsTheLinkItself({s("lrwxrwxrwx 1 u g 11 Dec 12 10:01 a -> R-3.4.0.pkg"),
                                     s("-rw-r--r-- 1 u g 5 Dec 12 10:01 R-3.4.0.pkg")},
                                    link));
}

} // namespace
