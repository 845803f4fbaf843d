// Listing, download and upload against a scripted server: each row gives
// the server's answers, the exact commands the client must send after login
// and the events that must come, in order.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>


namespace {

// Converts a UTF-8 literal to QString; every command, reply and event text in the table goes
// through it, including the listing names with blanks and control bytes.
QString s(const char *text) { return QString::fromUtf8(text); }

// One table row; the test body uses the fields in this order: script, login, prepare, start, wait
// for completion, then the generic checks and finally check.
struct TransferCase
{
    // Printed by PrintTo and returned as the gtest test name, so it must be unique within the
    // table and usable as a gtest name (letters, digits, underscores).
    const char *name;
    // May be null; runs after login and after the log is cleared, so options and needInfo handlers
    // set here apply only to the transfer under test.
    std::function<void(TMFtp &, Env &, FtpEventLog &)> prepare;
    // Queued after the login script and before the client connects, so the server matches these
    // expectations, in order, to the commands that follow login.
    std::function<void(ScriptedFtpServer &)> script;     // after login
    std::function<void(TMFtp &, Env &)> start;
    // Anything other than "ready" is an event name waited for in the log; "ready" makes the test
    // wait on readyCount instead, and every row expecting "ready" also expects no completion event
    // in its list.
    const char *completion;                              // "ready" when none is raised
    // Compared with Succeeded() after completion; a completion event is still raised on failure,
    // as the refused and short-transfer rows show.
    bool succeeded;
    // An empty list skips the comparison; the active-mode rows use it because the PORT text
    // carries a port number that changes from run to run.
    QStringList commands;                                // after login
    // Rows list only the events they care about (some give just "ready" and the completion), so
    // other events may occur between the listed ones.
    QStringList events;                                  // in this order
    // Optional row-specific assertions, run last, after the generic checks in the test body.
    std::function<void(TMFtp &, Env &, ScriptedFtpServer &, FtpEventLog &)> check;
};

// gtest finds this overload by argument-dependent lookup in the same namespace and prints only the
// row name in failure messages, instead of the raw bytes of the struct with its std::function
// members.
void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.name; }

// The answer pointer is captured as is, so it must point at a string that outlives the row; every
// caller passes a literal.
auto resumeAnswer(const char *answer)
{
    // Returns a prepare step that replaces the log's needInfo handler, so a row that also sets
    // other options calls it inside its own prepare and passes its ftp, env and log through.
    return [answer](TMFtp &, Env &, FtpEventLog &log) {
        log.needInfo = [answer](TMFtpInfoNeeded need, QString &value) {
            // Only the resume request is answered; for any other request the handler leaves value
            // as the caller passed it.
            if (need == niResume)
                value = QString::fromUtf8(answer);
        };
    };
}

// Builds every row; called once when the suite is instantiated, so each test gets a copy of its
// row, std::function members included.
std::vector<TransferCase> transferCases()
{
    // 20 bytes: ten digits then ten letters. Download and upload rows reason from this size, so
    // "213 20" and "info 14 20" mean the whole file and REST 5 or REST 8 leave 15 or 12 bytes to
    // move.
    const QByteArray content = "0123456789abcdefghij";
    std::vector<TransferCase> cases;

    // --- Listing -------------------------------------------------------------
    auto checkListing = [](TMFtp &ftp, Env &, ScriptedFtpServer &, FtpEventLog &) {
        // The link points at a ".txt" name, so it counts as a file.
        EXPECT_EQ(ftp.Directories(), QStringList{s("sub")});
        // Shared by every row that serves kListing: the listing must yield one directory "sub" and
        // these two files in this order, the link being counted as a file per the comment above.
        EXPECT_EQ(ftp.Files(), (QStringList{s("my file.txt"), s("link.txt")}));
        // Row 0 of FileInfos must carry size 6 and a date in year/month/day hour:minute form,
        // whatever form the listing line uses.
        EXPECT_EQ(ftp.FileInfos().Cell(0, ficSize), s("6"));
        EXPECT_EQ(ftp.FileInfos().Cell(0, ficDate), s("2020/01/02 12:00"));
        // ListingLines keeps raw lines, so this counts the lines in kListing, not the parsed
        // entries (one directory plus two files make three).
        EXPECT_EQ(ftp.ListingLines().size(), 4);
        // Listing bytes count as transferred: the total must equal the whole raw listing sent over
        // the data connection.
        EXPECT_EQ(ftp.BytesTransferred(), kListing.size());
    };
    // The 226 is held back until the data side is done and then 100 ms more, so the client must
    // not treat the listing as complete on the 150 alone; "ready" is expected before
    // "ListingDone", as in every row that lists both.
    cases.push_back({"ListWith226AfterDataClose", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            // Chain order is the server's order: 150, then the listing on the data connection,
            // then wait for it to end, then pause, then 226.
            server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().delay(100).reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true,
        {s("TYPE A"), s("PASV"), s("LIST")},
        {s("busy"), s("info 11 Listing ready"), s("info 10 Transfer done"), s("ready"), s("ListingDone")}, checkListing});
    // Both replies arrive in one write, before the listing has finished coming in over the data
    // connection in pieces, so the client has to keep reading data after it has seen 226; the same
    // checkListing results are required.
    cases.push_back({"ListWith226BeforeDataClose", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here\n226 done")).dataSend(kListing, 40, 30);
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true,
        {s("TYPE A"), s("PASV"), s("LIST")},
        {s("info 11 Listing ready"), s("info 10 Transfer done"), s("ready"), s("ListingDone")}, checkListing});
    // VMS-style listing: a header, a blank line, an entry whose name and details are on two lines,
    // and an entry that carries a message instead of details.
    cases.push_back({"ListVmsWithWrappedEntry",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetServerType(ftpstVmsMultinet); },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here"))
                .dataSend("Directory DISK$USER:[BOB]\r\n\r\nA_LONG_FILE_NAME.DAT;1\r\n"
                          "           64   4-MAR-2019 00:04 [BOB] (RWED,RWED,RWED,R)\r\n"
                          "ERR.GZ;1     No privilege for attempted operation\r\n")
                .waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true,
        {s("TYPE A"), s("PASV"), s("LIST")}, {s("ready"), s("ListingDone")},
        [](TMFtp &ftp, Env &, ScriptedFtpServer &, FtpEventLog &) {
            // The ";1" version suffix is dropped from the name, and the entry with only a
            // privilege message yields no file.
            EXPECT_EQ(ftp.Files(), QStringList{s("A_LONG_FILE_NAME.DAT")});
            // The size 64 comes from the continuation line, so the parser must join it to the name
            // line above it.
            EXPECT_EQ(ftp.FileInfos().Cell(0, ficSize), s("64"));
            EXPECT_TRUE(ftp.Directories().isEmpty());
            // Five raw lines: header, the blank line, the two halves of the wrapped entry and the
            // message line; the blank line is kept.
            EXPECT_EQ(ftp.ListingLines().size(), 5);
        }});
    // Active mode with a mask that has no blank and no leading "-", so the mask is sent as the
    // LIST argument and no CWD is involved.
    cases.push_back({"ListActiveWithMask",
        [](TMFtp &ftp, Env &, FtpEventLog &) {
            // Turning passive off makes the client send PORT instead of PASV.
            ftp.SetPassive(false);
            ftp.SetFileMask(s("/pub/site"));
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            // The regex accepts any port: the last two numbers are the port's high and low bytes
            // in the PORT form, and the loopback address is what the client must announce.
            server.expectRegex(s("PORT 127,0,0,1,\\d+,\\d+")).port();
            server.expect(s("LIST /pub/site")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true, {},
        {s("ready"), s("ListingDone")}, checkListing});
    // A directory whose name a LIST argument would not carry (blanks are
    // split by some servers, a leading "-" is read as options) is entered
    // and listed from inside, and the session goes back where it was.
    for (const char *mask : {"/site/my dir", "-old"}) {
        // Two rows, one per mask; the first character picks the name so that the two gtest names
        // differ.
        cases.push_back({mask[0] == '/' ? "ListOfNameWithBlankGoesInAndBack" : "ListOfNameLikeAnOptionGoesInAndBack",
            [mask](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetFileMask(s(mask)); },
            [mask](ScriptedFtpServer &server) {
                // The client enters the directory first and then sends LIST with no argument, so
                // the awkward name only ever goes out as a CWD argument.
                server.expect(s("CWD ") + s(mask)).reply(s("250 ok"));
                server.expect(s("TYPE A")).reply(s("200 ok"));
                server.expect(s("PASV")).pasv();
                server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
                // Going back uses /home/bob, the directory the session is expected to be in before
                // the CWD; the 250 comes 100 ms late, while the check below still requires
                // CurrentDirectory to read /home/bob after ListingDone.
                server.expect(s("CWD /home/bob")).delay(100).reply(s("250 ok"));
            },
            [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true,
            {s("CWD ") + s(mask), s("TYPE A"), s("PASV"), s("LIST"), s("CWD /home/bob")},
            {s("busy"), s("info 11 Listing ready"), s("info 10 Transfer done"), s("ready"), s("ListingDone")},
            [checkListing](TMFtp &ftp, Env &env, ScriptedFtpServer &server, FtpEventLog &log) {
                // Same listing results as a plain LIST, plus the session must be back in
                // /home/bob.
                checkListing(ftp, env, server, log);
                EXPECT_EQ(ftp.CurrentDirectory(), s("/home/bob"));
            }});
    }
    // When the CWD into the directory is refused, nothing else is sent: no TYPE, no PASV, no data
    // connection. The listing fails with info 15 and the session stays logged in.
    cases.push_back({"ListOfNameWithBlankRefusedByCwd",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetFileMask(s("my dir")); },
        [](ScriptedFtpServer &server) { server.expect(s("CWD my dir")).reply(s("550 no such directory")); },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", false, {s("CWD my dir")},
        {s("info 15 Access denied or file not found"), s("ready"), s("ListingDone")},
        [](TMFtp &ftp, Env &, ScriptedFtpServer &server, FtpEventLog &) {
            EXPECT_EQ(server.dataConnections(), 0);
            EXPECT_TRUE(ftp.LoggedIn());
        }});
    // LIST is refused after the CWD into the directory succeeded; the client must still send the
    // CWD back before ListingDone, and the row still fails.
    cases.push_back({"ListOfNameWithBlankRefusedByListStillGoesBack",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetFileMask(s("my dir")); },
        [](ScriptedFtpServer &server) {
            server.expect(s("CWD my dir")).reply(s("250 ok"));
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("550 cannot list"));
            server.expect(s("CWD /home/bob")).reply(s("250 ok"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", false,
        {s("CWD my dir"), s("TYPE A"), s("PASV"), s("LIST"), s("CWD /home/bob")},
        {s("info 15 Access denied or file not found"), s("ready"), s("ListingDone")}, nullptr});
    // The listing itself arrives (info 11), but the 550 on the way back makes the whole listing
    // fail, reported with info 15 after info 11.
    cases.push_back({"ListOfNameWithBlankFailsWhenTheWayBackIsRefused",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetFileMask(s("my dir")); },
        [](ScriptedFtpServer &server) {
            server.expect(s("CWD my dir")).reply(s("250 ok"));
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here\n226 done")).dataSend(kListing);
            server.expect(s("CWD /home/bob")).reply(s("550 gone"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", false,
        {s("CWD my dir"), s("TYPE A"), s("PASV"), s("LIST"), s("CWD /home/bob")},
        {s("info 11 Listing ready"), s("info 15 Access denied or file not found"), s("ready"), s("ListingDone")},
        nullptr});
    // A 550 on LIST fails the listing with info 15 and still raises ListingDone; no data is sent.
    cases.push_back({"ListRefused", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("550 no such directory"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", false,
        {s("TYPE A"), s("PASV"), s("LIST")},
        {s("info 15 Access denied or file not found"), s("ready"), s("ListingDone")}, nullptr});
    // Six entries: "." and "..", a name with a slash, a name with a control byte, a good name, and
    // a last line with no CRLF. Only good.txt may survive as a file.
    cases.push_back({"ListingDropsHostileNamesAndTheUnfinishedLine", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here"))
                .dataSend("drwxr-xr-x 2 u g 4096 Dec 12 13:57 .\r\n"
                          "drwxr-xr-x 2 u g 4096 Dec 12 13:57 ..\r\n"
                          "-rw-r--r-- 1 u g 1 Dec 12 13:57 a/b\r\n"
                          "-rw-r--r-- 1 u g 1 Dec 12 13:57 bad\x01name\r\n"
                          "-rw-r--r-- 1 u g 1 Dec 12 13:57 good.txt\r\n"
                          "-rw-r--r-- 1 u g 1 Dec 12 13:57 unfinished.txt")
                .waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", true, {s("TYPE A"), s("PASV"), s("LIST")},
        {s("ListingDone")},
        [](TMFtp &ftp, Env &, ScriptedFtpServer &, FtpEventLog &) {
            // "a/b" and the name with the control byte are dropped, and so is unfinished.txt
            // because its line never ends.
            EXPECT_EQ(ftp.Files(), QStringList{s("good.txt")});
            // "." and ".." do not become directories.
            EXPECT_TRUE(ftp.Directories().isEmpty());
            // Five raw lines: the five CRLF-terminated ones; the unterminated sixth is not kept.
            EXPECT_EQ(ftp.ListingLines().size(), 5);
        }});
    // 300 cannot be one byte of an address or port, so the 227 reply is rejected: error 12,
    // disconnect and "quit", then "ready" with no ListingDone.
    cases.push_back({"PassiveReplyWithoutSixNumbers", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).reply(s("227 Entering Passive Mode (127,0,0,1,300,1)"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ready", false, {s("TYPE A"), s("PASV")},
        {s("error 12 Invalid passive mode reply"), s("info 1 Disconnected"), s("quit"), s("ready")}, nullptr});

    // --- Download ----------------------------------------------------------------
    cases.push_back({"DownloadNewFile",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetTransferMode(BinaryTransfer); },
        [content](ScriptedFtpServer &server) {
            // BinaryTransfer makes the client send TYPE I; the 150 text announces 20 bytes, which
            // shows up as "info 14 20".
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            // The 20 bytes are sent in pieces with pauses; the file must still come out whole.
            server.expect(s("RETR /f.bin")).reply(s("150 Opening BINARY mode data connection for /f.bin (20 bytes)."))
                .dataSend(content, 7, 10).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", true,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")},
        {s("busy"), s("info 14 20"), s("info 10 Transfer done"), s("ready"), s("FileReceived")},
        [content](TMFtp &ftp, Env &env, ScriptedFtpServer &, FtpEventLog &log) {
            EXPECT_EQ(env.read("f.bin"), content);
            EXPECT_EQ(ftp.BytesTransferred(), content.size());
            // The file does not exist yet, so the log must show no resume request ("need 4", as
            // raised in the resume rows).
            EXPECT_FALSE(log.has(s("need 4"))) << "a new file needs no resume answer";
        }});
    // A 5-byte local file holding the first bytes of content, and a handler that answers Resume.
    cases.push_back({"DownloadResumeAppends",
        [](TMFtp &ftp, Env &env, FtpEventLog &log) {
            ftp.SetTransferMode(BinaryTransfer);
            env.write("f.bin", "01234");
            resumeAnswer("Resume")(ftp, env, log);
        },
        [content](ScriptedFtpServer &server) {
            // SIZE goes before PASV and REST after it; the REST offset is the local size, 5.
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /f.bin")).reply(s("213 20"));
            server.expect(s("PASV")).pasv();
            server.expect(s("REST 5")).reply(s("350 restarting"));
            // The server sends only content.mid(5), 15 bytes; appended to the 5 local bytes they
            // give back the 20-byte content.
            server.expect(s("RETR /f.bin")).reply(s("150 ok")).dataSend(content.mid(5)).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", true,
        {s("TYPE I"), s("SIZE /f.bin"), s("PASV"), s("REST 5"), s("RETR /f.bin")}, {s("need 4"), s("FileReceived")},
        [content](TMFtp &, Env &env, ScriptedFtpServer &, FtpEventLog &) { EXPECT_EQ(env.read("f.bin"), content); }});
    // The local file is longer than content and its tail differs, so the check proves the file is
    // replaced and cut to length rather than appended to.
    cases.push_back({"DownloadResumeWithSizeRefusedOverwrites",
        [](TMFtp &ftp, Env &env, FtpEventLog &log) {
            ftp.SetTransferMode(BinaryTransfer);
            env.write("f.bin", "01234XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
            resumeAnswer("Resume")(ftp, env, log);
        },
        [content](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            // With SIZE refused, the client sends no REST and fetches the whole file.
            server.expect(s("SIZE /f.bin")).reply(s("502 SIZE not implemented"));
            server.expect(s("PASV")).pasv();
            server.expect(s("RETR /f.bin")).reply(s("150 ok")).dataSend(content).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", true,
        {s("TYPE I"), s("SIZE /f.bin"), s("PASV"), s("RETR /f.bin")}, {s("FileReceived")},
        [content](TMFtp &, Env &env, ScriptedFtpServer &, FtpEventLog &) { EXPECT_EQ(env.read("f.bin"), content); }});
    // The local file already holds all 20 bytes and SIZE reports 20, so there is nothing to fetch.
    cases.push_back({"DownloadResumeOfCompleteFileHasNothingToDo",
        [content](TMFtp &ftp, Env &env, FtpEventLog &log) {
            ftp.SetTransferMode(BinaryTransfer);
            env.write("f.bin", content);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            // Nothing follows SIZE: no PASV, no RETR. The row completes on "ready" with info 21.
            server.expect(s("SIZE /f.bin")).reply(s("213 20"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "ready", true,
        {s("TYPE I"), s("SIZE /f.bin")}, {s("info 21 I am afraid I have nothing to do."), s("ready")},
        [content](TMFtp &, Env &env, ScriptedFtpServer &server, FtpEventLog &log) {
            EXPECT_EQ(env.read("f.bin"), content);
            EXPECT_EQ(server.dataConnections(), 0);
            // No completion event at all: FileReceived is not raised for the nothing-to-do case,
            // which the test body allows (at most one completion).
            EXPECT_EQ(log.completions, 0);
        }});
    // An existing local file and no resume handler; the server refuses RETR.
    cases.push_back({"DownloadOverwriteRefusedKeepsTheLocalFile",
        [](TMFtp &ftp, Env &env, FtpEventLog &) {
            ftp.SetTransferMode(BinaryTransfer);
            env.write("f.bin", "precious");
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("RETR /f.bin")).reply(s("550 no such file"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", false,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")}, {s("info 15 Access denied or file not found"), s("FileReceived")},
        [](TMFtp &ftp, Env &env, ScriptedFtpServer &, FtpEventLog &) {
            // The old content survives, so the local file must not be opened for writing before
            // the server has accepted RETR.
            EXPECT_EQ(env.read("f.bin"), QByteArray("precious"));
            EXPECT_TRUE(ftp.LoggedIn());
        }});
    // The local target does not exist and RETR is refused, so no empty new.bin may be left behind.
    cases.push_back({"RefusedDownloadLeavesNoEmptyFile",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetTransferMode(BinaryTransfer); },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("RETR /f.bin")).reply(s("550 no such file"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("new.bin")); }, "FileReceived", false,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")}, {s("FileReceived")},
        [](TMFtp &, Env &env, ScriptedFtpServer &, FtpEventLog &) { EXPECT_FALSE(QFile::exists(env.path("new.bin"))); }});
    // The 150 announces 20 bytes but only 12 arrive before the 226, so the download fails even
    // though the server said it was done.
    cases.push_back({"DownloadShortOfTheAnnouncedSizeFails",
        [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetTransferMode(BinaryTransfer); },
        [content](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("RETR /f.bin")).reply(s("150 Opening (20 bytes)"))
                .dataSend(content.left(12)).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", false,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")}, {s("FileReceived")}, nullptr});
    // An empty remote name fails with error 23 before any command goes out. The script is empty,
    // so a stray command would show up in the unexpected() check of the test body.
    cases.push_back({"DownloadWithoutRemoteName", nullptr, [](ScriptedFtpServer &) {},
        [](TMFtp &ftp, Env &env) { ftp.Download(QString(), env.path("f.bin")); }, "FileReceived", false, {},
        {s("busy"), s("error 23 "), s("ready"), s("FileReceived")}, nullptr});

    // --- Upload --------------------------------------------------------------------
    auto uploadedWhole = [content](TMFtp &ftp, Env &, ScriptedFtpServer &server, FtpEventLog &) {
        // Exactly one upload, equal to all 20 bytes, with FilePosition and FileSize both at 20.
        ASSERT_EQ(server.uploads().size(), 1);
        EXPECT_EQ(server.uploads().first(), content);
        EXPECT_EQ(ftp.FilePosition(), content.size());
        EXPECT_EQ(ftp.FileSize(), content.size());
    };
    // Shared prepare for upload rows: binary mode and a 20-byte up.bin. Other rows call it and
    // then add their own settings.
    auto localFile = [content](TMFtp &ftp, Env &env, FtpEventLog &) {
        ftp.SetTransferMode(BinaryTransfer);
        env.write("up.bin", content);
    };
    // The 150 comes 100 ms after STOR; the whole 20 bytes must still arrive, with "info 14 20"
    // giving the local size.
    cases.push_back({"UploadPassive", localFile,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).delay(100).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("PASV"), s("STOR /up.bin")},
        {s("busy"), s("info 14 20"), s("info 10 Transfer done"), s("ready"), s("FileStored")}, uploadedWhole});
    // Active upload; commands are left unchecked because the PORT text varies.
    cases.push_back({"UploadActive",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            ftp.SetPassive(false);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            // A prefix match on the loopback address accepts any port, like the regex used in the
            // listing row.
            server.expectPrefix(s("PORT 127,0,0,1,")).port();
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true, {},
        {s("ready"), s("FileStored")}, uploadedWhole});
    // Servers that connect the data connection as soon as PORT arrives, here
    // even before the PORT reply is complete: the upload must still go out.
    cases.push_back({"UploadActiveConnectedBeforePortReply",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            ftp.SetPassive(false);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            // A multi-line PORT reply: the "200-" line is sent, the server connects the data
            // connection and starts reading, and only 300 ms later does the final "200 " line end
            // the reply.
            server.expectPrefix(s("PORT 127,0,0,1,")).port(s("200-PORT accepted")).dataReceive().delay(300)
                .reply(s("200 PORT command successful."));
            // Data reception was already started at the PORT step, so this step only replies and
            // waits for the data to end.
            server.expect(s("STOR /up.bin")).delay(100).reply(s("150 go")).waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true, {},
        {s("info 14 20"), s("info 10 Transfer done"), s("ready"), s("FileStored")}, uploadedWhole});
    // The server opens and then closes the data connection during the PORT reply, and STOR gets
    // 150 and 426 together; the upload fails but still raises FileStored.
    cases.push_back({"UploadActiveServerHangsUpBeforeStorFails",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            ftp.SetPassive(false);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expectPrefix(s("PORT 127,0,0,1,")).port(s("200-PORT accepted")).dataClose().delay(300)
                .reply(s("200 PORT command successful."));
            server.expect(s("STOR /up.bin")).reply(s("150 go\n426 no data connection"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", false, {},
        {s("ready"), s("FileStored")}, nullptr});
    // The remote already has 8 bytes and the handler answers Resume.
    cases.push_back({"UploadResumeSendsTheRest",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /up.bin")).reply(s("213 8"));
            server.expect(s("PASV")).pasv();
            // REST 8 follows PASV, as in the download resume row.
            server.expect(s("REST 8")).reply(s("350 ok"));
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("SIZE /up.bin"), s("PASV"), s("REST 8"), s("STOR /up.bin")}, {s("FileStored")},
        [content](TMFtp &ftp, Env &, ScriptedFtpServer &server, FtpEventLog &) {
            ASSERT_EQ(server.uploads().size(), 1);
            // Only content.mid(8), 12 bytes, reaches the server.
            EXPECT_EQ(server.uploads().first(), content.mid(8));
            // BytesTransferred counts only the 12 bytes sent, while FilePosition ends at the full
            // 20.
            EXPECT_EQ(ftp.BytesTransferred(), 12);
            EXPECT_EQ(ftp.FilePosition(), 20);
        }});
    // A remote size of 0 gives nothing to skip, so no REST is sent and the whole file goes up.
    cases.push_back({"UploadResumeOfEmptyRemoteSendsAllWithoutRest",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /up.bin")).reply(s("213 0"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("SIZE /up.bin"), s("PASV"), s("STOR /up.bin")}, {s("FileStored")}, uploadedWhole});
    // The remote already has all 20 bytes: info 21, no PASV, no data connection. Unlike the
    // download case, FileStored is still raised.
    cases.push_back({"UploadResumeOfCompleteRemoteHasNothingToDo",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /up.bin")).reply(s("213 20"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("SIZE /up.bin")}, {s("info 21 I am afraid I have nothing to do."), s("ready"), s("FileStored")},
        [](TMFtp &, Env &, ScriptedFtpServer &server, FtpEventLog &) { EXPECT_EQ(server.dataConnections(), 0); }});
    // The remote holds 99 bytes, more than the 20 local ones, so resuming is impossible: info 17,
    // then STOR of the whole file with no REST.
    cases.push_back({"UploadResumeOfLargerRemoteOverwrites",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /up.bin")).reply(s("213 99"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("SIZE /up.bin"), s("PASV"), s("STOR /up.bin")},
        {s("info 17 I don't know how to resume this file, I will overwrite it."), s("FileStored")}, uploadedWhole});
    // With SIZE refused, the upload sends everything without REST; no info 17 is required here.
    cases.push_back({"UploadResumeWithSizeRefusedSendsAll",
        [localFile](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            resumeAnswer("Resume")(ftp, env, log);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("SIZE /up.bin")).reply(s("550 no such file"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("SIZE /up.bin"), s("PASV"), s("STOR /up.bin")}, {s("FileStored")}, uploadedWhole});
    // STOR is refused 100 ms later with 553.
    cases.push_back({"UploadRefusedSendsNoData", localFile,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).delay(100).reply(s("553 Could not create file."));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", false,
        {s("TYPE I"), s("PASV"), s("STOR /up.bin")}, {s("info 15 Access denied or file not found"), s("FileStored")},
        [](TMFtp &ftp, Env &, ScriptedFtpServer &server, FtpEventLog &log) {
            // No data may reach the server; a data connection with nothing on it is accepted.
            EXPECT_TRUE(server.uploads().isEmpty() || server.uploads().first().isEmpty());
            // The refusal is reported as info 15, not as an error, and the session stays logged
            // in.
            EXPECT_TRUE(log.errors().isEmpty()) << log.transcript();
            EXPECT_TRUE(ftp.LoggedIn());
        }});
    // A refused TYPE, with the command after it already on its way: an
    // upload goes on in the mode the server keeps (as it always did), a
    // listing ends the session as a protocol error.
    cases.push_back({"UploadGoesOnWhenTheTypeIsRefused", localFile,
        [](ScriptedFtpServer &server) {
            // PASV is expected right after TYPE with no reply needed in between, so the 504
            // arrives while PASV is already sent.
            server.expect(s("TYPE I")).reply(s("504 not for now"));
            server.expect(s("PASV")).pasv();
            server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "FileStored", true,
        {s("TYPE I"), s("PASV"), s("STOR /up.bin")}, {s("FileStored")}, uploadedWhole});
    // A refused TYPE A before a listing: the script expects PASV but never answers it. The session
    // ends with error 12, disconnect, "quit" and "ready", and there is no data connection and no
    // ListingDone.
    cases.push_back({"ListingTypeRefusedIsAProtocolError", nullptr,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("504 not for now"));
            server.expect(s("PASV"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ready", false, {s("TYPE A"), s("PASV")},
        {s("error 12 "), s("info 1 Disconnected"), s("quit"), s("ready")},
        [](TMFtp &ftp, Env &, ScriptedFtpServer &server, FtpEventLog &log) {
            EXPECT_FALSE(ftp.LoggedIn());
            EXPECT_EQ(server.dataConnections(), 0);
            EXPECT_EQ(log.count(s("ListingDone")), 0);
        }});
    // A local file that does not exist fails with error 20 before any command goes out.
    cases.push_back({"UploadOfMissingLocalFile", nullptr, [](ScriptedFtpServer &) {},
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("none.bin"), s("/up.bin")); }, "FileStored", false, {},
        {s("error 20 "), s("ready"), s("FileStored")}, nullptr});
    // A directory opens for reading on Linux, but it is no file to send.
    cases.push_back({"UploadOfADirectory", nullptr, [](ScriptedFtpServer &) {},
        [](TMFtp &ftp, Env &env) {
            // The "sub" directory is created in env's directory right before the upload, so the
            // path exists but is not a file.
            QDir(env.dir.path()).mkdir(s("sub"));
            ftp.Upload(env.path("sub"), s("/up.bin"));
        },
        "FileStored", false, {}, {s("error 20 "), s("ready"), s("FileStored")}, nullptr});
    // A NUL in the local name must not cut it short to another file's name.
    cases.push_back({"UploadOfANameWithANul", localFile, [](ScriptedFtpServer &) {},
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin") + QChar(0) + s(".secret"), s("/up.bin")); },
        "FileStored", false, {}, {s("error 20 "), s("ready"), s("FileStored")}, nullptr});
    // A CR or LF in the remote name would let the name carry a second command (DELE here); the
    // upload must stop with error 23 before any command is sent.
    cases.push_back({"UploadWithLineBreakInRemoteName", localFile, [](ScriptedFtpServer &) {},
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin\nDELE /x")); }, "FileStored", false, {},
        {s("error 23 Invalid name: it contains CR, LF or NUL"), s("FileStored")}, nullptr});

    // --- Stalled data connections ------------------------------------------------
    // The server says go and then moves nothing: the transfer is failed as
    // timed out instead of waiting for ever.
    auto shortDataTimeOut = [](TMFtp &ftp, Env &, FtpEventLog &) { ftp.SetDataTimeOut(1); };
    // Events shared by the stalled rows: time-out error 7, disconnect, "quit", "ready". They
    // complete on "ready" because no completion event is expected.
    const QStringList timedOut = {s("error 7 Connection timed out"), s("info 1 Disconnected"), s("quit"), s("ready")};
    // The 150 comes and then nothing moves on the data connection; SetDataTimeOut(1) keeps the
    // wait short.
    cases.push_back({"StalledListingTimesOut", shortDataTimeOut,
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE A")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here"));
        },
        [](TMFtp &ftp, Env &) { ftp.List(); }, "ready", false, {s("TYPE A"), s("PASV"), s("LIST")}, timedOut,
        nullptr});
    // Download variant: RETR gets 150, and then no data is ever sent.
    cases.push_back({"StalledDownloadTimesOut",
        [shortDataTimeOut](TMFtp &ftp, Env &env, FtpEventLog &log) {
            shortDataTimeOut(ftp, env, log);
            ftp.SetTransferMode(BinaryTransfer);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            server.expect(s("RETR /f.bin")).reply(s("150 ok"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "ready", false,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")}, timedOut, nullptr});
    // Active variant: PORT is accepted and STOR gets 150, but the server never connects the data
    // connection.
    cases.push_back({"UploadActiveNeverConnectedTimesOut",
        [localFile, shortDataTimeOut](TMFtp &ftp, Env &env, FtpEventLog &log) {
            localFile(ftp, env, log);
            shortDataTimeOut(ftp, env, log);
            ftp.SetPassive(false);
        },
        [](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expectPrefix(s("PORT 127,0,0,1,")).port();
            server.expect(s("STOR /up.bin")).reply(s("150 go"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Upload(env.path("up.bin"), s("/up.bin")); }, "ready", false, {}, timedOut,
        nullptr});
    // A slow transfer that keeps moving is not cut, however long it takes.
    cases.push_back({"SlowButMovingDownloadIsNotCut",
        [shortDataTimeOut](TMFtp &ftp, Env &env, FtpEventLog &log) {
            shortDataTimeOut(ftp, env, log);
            ftp.SetTransferMode(BinaryTransfer);
        },
        [content](ScriptedFtpServer &server) {
            server.expect(s("TYPE I")).reply(s("200 ok"));
            server.expect(s("PASV")).pasv();
            // The 20 bytes come in small pieces with long pauses, so the whole transfer outlasts
            // the short data time-out while data keeps arriving.
            server.expect(s("RETR /f.bin")).reply(s("150 ok")).dataSend(content, 4, 600).waitData().reply(s("226 done"));
        },
        [](TMFtp &ftp, Env &env) { ftp.Download(s("/f.bin"), env.path("f.bin")); }, "FileReceived", true,
        {s("TYPE I"), s("PASV"), s("RETR /f.bin")}, {s("FileReceived")},
        [content](TMFtp &, Env &env, ScriptedFtpServer &, FtpEventLog &log) {
            EXPECT_EQ(env.read("f.bin"), content);
            // No error 7 may appear, and the file must still be complete.
            EXPECT_EQ(log.count(s("error 7")), 0) << log.transcript();
        }});
    return cases;
}

// Empty fixture: TEST_P needs a TestWithParam type to take the row from.
class TransferTable : public testing::TestWithParam<TransferCase>
{
};

// Runs one row: script, login, prepare, start, wait for completion, then the generic checks and
// the row's own check.
TEST_P(TransferTable, SendsExactlyTheseCommandsAndRaisesTheseEvents)
{
    const TransferCase &c = GetParam();
    Env env;
    // The row's local files live in env's directory; the test stops if it could not be made.
    ASSERT_TRUE(env.dir.isValid());
    ScriptedFtpServer server;
    // The login script is queued first, so the row's script matches only the commands that come
    // after login.
    scriptLogin(server);
    c.script(server);
    // The client is created only after the whole script is queued, so no command can arrive before
    // its expectation.
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    // Clearing here makes events, readyCount and completions count only the transfer; the "ready
    // exactly once" check depends on it.
    client.log.clear();
    if (c.prepare)
        c.prepare(client.ftp, env, client.log);
    c.start(client.ftp, env);
    // "ready" waits on readyCount, since those rows expect no completion event; any other name is
    // waited for as an event. Both waits give up after 10000 ms.
    const QString completion = QString::fromUtf8(c.completion);
    if (completion == QLatin1String("ready"))
        ASSERT_TRUE(waitUntil([&] { return client.log.readyCount >= 1; }, 10000)) << client.log.transcript();
    else
        ASSERT_TRUE(client.log.waitFor(completion, 10000)) << client.log.transcript();
    // Keeps events flowing a little longer, so a second ready, a second completion or a late
    // command can still be counted by the checks below.
    spinFor(150);
    EXPECT_EQ(client.log.readyCount, 1) << "ready exactly once\n" << client.log.transcript();
    // At most one, not exactly one: the download nothing-to-do row raises none.
    EXPECT_LE(client.log.completions, 1) << client.log.transcript();
    if (!c.commands.isEmpty()) {
        // mid drops the login commands, so the row's list is compared with exactly what followed
        // login, in order.
        EXPECT_EQ(server.commandTexts().mid(loginCommands().size()), c.commands) << client.log.transcript();
    }
    // The row's events must occur in the listed order; other events may occur between them.
    EXPECT_TRUE(containsInOrder(client.log.events, c.events)) << client.log.transcript();
    EXPECT_EQ(client.ftp.Succeeded(), c.succeeded) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Busy());
    // Any command the script did not expect fails here, which is how rows with an empty script
    // prove that nothing was sent.
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(QLatin1Char('|')).toStdString();
    if (c.check)
        c.check(client.ftp, env, server, client.log);
}

// ValuesIn calls transferCases() once at registration; the name generator turns each row's name
// into the gtest test name, so names must be unique and valid.
INSTANTIATE_TEST_SUITE_P(Scripted, TransferTable, testing::ValuesIn(transferCases()),
                         [](const testing::TestParamInfo<TransferCase> &info) { return std::string(info.param.name); });


} // namespace
