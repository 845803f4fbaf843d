// A failing or hostile server, one fault at a time, against the FTP client
// alone: every operation must end (with its completion event or the end of
// the session), say why, and leave the client idle; nothing may hang or
// grow without bound.

#include "ftp_scripted_fixture.h"

#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Runs one fault at a time against a scripted server after a scripted login. Each case's script
// adds the server's part, its start lambda begins one client operation, and the test waits until a
// completion or a quit leaves the client idle within the case's bound. It then checks the outcome
// the case names, and that a failure left an error, an info 15 event or a quit in the log. It also
// checks that no reply event or listed file name grew beyond a fixed size.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// script runs after scriptLogin, so it only queues the fault's part; boundMs caps the wait for the
// operation to end, 8000 unless a case sets it.
struct FaultCase
{
    const char *name;
    std::function<void(ScriptedFtpServer &)> script;          // after the login
    std::function<void(TMFtp &, const QString &dir)> start;
    int outcome;                                              // Succeeds, Fails or Either
    int boundMs = 8000;                                       // time it may take to end
};

// Either checks neither Succeeded nor the error log; only the size bounds at the end still apply.
enum { Fails = 0, Succeeds = 1, Either = 2 };

// A successful listing of these two lines must parse to exactly index.html as a file and images as
// a directory.
const QByteArray Listing = "-rw-r--r--   1 ftp ftp  10 Jan  5  2020 index.html\r\n"
                           "drwxr-xr-x   2 ftp ftp 512 Jan  5  2020 images\r\n";

std::vector<FaultCase> FaultCases()
{
    auto list = [](TMFtp &ftp, const QString &) { ftp.List(); };
    // big.bin is the 2 MiB file the test writes before each case starts.
    auto upload = [](TMFtp &ftp, const QString &dir) { ftp.Upload(dir + s("/big.bin"), s("big.bin")); };
    auto mkd = [](TMFtp &ftp, const QString &) { ftp.MakeDirectory(s("images")); };
    return {
        {"DataResetDuringUpload",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // The reset is given 100000, well under the 2 MiB the client has to send.
             server.expectPrefix(s("STOR")).reply(s("150 go")).dataReceiveThenReset(100000);
         },
         upload, Fails},
        {"DataResetDuringUploadThen226",
         // Some servers take a reset data connection for the end of the
         // file and answer 226: the cut-off upload must still fail.
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // The 226 follows the reset after delay(30), so the client gets a success reply for a
             // transfer whose data connection was cut.
             server.expectPrefix(s("STOR")).reply(s("150 go")).dataReceiveThenReset(20000)
                 .delay(30).reply(s("226 Transfer complete"));
         },
         // Small enough to be all in the socket's buffers, so the client
         // has finished sending when the reset comes.
         [](TMFtp &ftp, const QString &dir) {
             QFile small(dir + s("/small.bin"));
             if (small.open(QIODevice::WriteOnly))
                 small.write(QByteArray(64 * 1024, 's'));
             small.close();
             ftp.Upload(dir + s("/small.bin"), s("small.bin"));
         },
         Fails},
        {"DataResetDuringListing",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // One whole listing plus the first 30 bytes of a second copy go out before the reset,
             // so the client holds an unfinished line when the data breaks.
             server.expectPrefix(s("LIST")).reply(s("150 here")).dataSendThenReset(Listing + Listing.left(30), 50);
         },
         list, Fails},
        {"ControlDropInTheMiddleOfStor",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             server.expectPrefix(s("STOR")).reply(s("150 go")).dataReceive().delay(30).resetControl();
         },
         upload, Fails},
        {"RepliesOneByteAtATime",
         [](ScriptedFtpServer &server) {
             server.expect(s("MKD images")).replyBytewise(s("257-Creating\n257-still creating\n257 \"images\" created"), 1);
         },
         mkd, Succeeds},
        {"MegabyteReplyLine",
         [](ScriptedFtpServer &server) {
             // Either outcome passes for this single 1 MiB line, but any reply event it raises
             // must stay within the 64 Ki bound checked below.
             server.expect(s("MKD images")).raw("257 " + QByteArray(1024 * 1024, 'x') + "\r\n");
             server.always(s("NOOP")).reply(s("200 ok"));
         },
         mkd, Either},
        {"MegabyteMultiLineReply",
         [](ScriptedFtpServer &server) {
             QByteArray lines = "257-start\r\n";
             // 16384 continuation lines of about 70 bytes each make a valid reply of roughly 1 MiB
             // that must succeed, hence the 20000 ms bound.
             for (int i = 0; i < 16 * 1024; ++i)
                 lines += " continued line " + QByteArray::number(i) + QByteArray(48, 'y') + "\r\n";
             server.expect(s("MKD images")).raw(lines + "257 \"images\" created\r\n");
         },
         mkd, Succeeds, 20000},
        {"MegabyteListingLine",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // The first entry's name is 1 MiB long; the listing must still end holding only
             // index.html and images.
             server.expectPrefix(s("LIST")).reply(s("150 here"))
                 .dataSend("-rw-r--r--   1 ftp ftp  10 Jan  5  2020 " + QByteArray(1024 * 1024, 'n') + "\r\n" + Listing)
                 .waitData().reply(s("226 done"));
         },
         list, Succeeds, 20000},
        {"PasvPointingElsewhere",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             // The passive address is not the scripted server's; ABOR is always answered in case
             // the client aborts.
             server.expect(s("PASV")).reply(s("227 Entering Passive Mode (10,1,2,3,4,5)."));
             server.always(s("ABOR")).reply(s("226 ok"));
         },
         list, Fails},
        {"ServiceClosingOnStor",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // After the 421 the control connection closes, so the end of the session counts as
             // the operation ending.
             server.expectPrefix(s("STOR")).reply(s("421 Service not available, closing")).closeControl();
         },
         upload, Fails},
        {"NoReplyToListAfterPasv",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // LIST gets no reply at all, so the operation can end only by the client giving up
             // within the 10000 ms bound.
             server.expectPrefix(s("LIST"));
         },
         list, Fails, 10000},
        {"NoReplyToStorAfterPasv",
         [](ScriptedFtpServer &server) {
             server.always(s("TYPE")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             server.expectPrefix(s("STOR"));
         },
         upload, Fails, 10000},
        {"NoReplyAfterACommand",
         [](ScriptedFtpServer &server) { server.expect(s("MKD images")); },
         mkd, Fails, 10000},
    };
}

class FtpFaults : public testing::TestWithParam<FaultCase>
{
};

TEST_P(FtpFaults, EveryOperationEndsAndSaysWhy)
{
    const FaultCase &c = GetParam();
    QTemporaryDir dir;
    {
        QFile big(dir.filePath(s("big.bin")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(2 * 1024 * 1024, 'b'));
    }
    ScriptedFtpServer server;
    scriptLogin(server);
    c.script(server);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    // Clearing here drops the login's events, so completions, errors and replies count only the
    // faulted operation.
    client.log.clear();

    QElapsedTimer clock;
    clock.start();
    c.start(client.ftp, dir.path());
    const bool ended = waitUntil([&] {
        // A completion alone is not enough: the client must also report not Busy, otherwise the
        // wait goes on.
        return (client.log.completions > 0 || client.log.quitCount > 0) && !client.ftp.Busy();
    }, c.boundMs);
    ASSERT_TRUE(ended) << "still busy after " << clock.elapsed() << " ms\n" << client.log.transcript();
    // Setting HOSTILE_TRACE prints each case's transcript, even when the case passes.
    if (qEnvironmentVariableIsSet("HOSTILE_TRACE"))
        std::printf("%s\n", client.log.transcript().c_str());
    if (c.outcome == Succeeds) {
        EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    } else if (c.outcome == Fails) {
        // A quit lets this pass even if Succeeded is still true, since the ended session counts as
        // the failure.
        EXPECT_FALSE(client.ftp.Succeeded() && client.log.quitCount == 0) << client.log.transcript();
        // A failure must leave a word behind: an error, an info 15 event, or a quit.
        EXPECT_TRUE(!client.log.errors().isEmpty() || client.log.count(s("info 15")) > 0
                    || client.log.quitCount > 0)
            << "a failure without a word\n" << client.log.transcript();
    }
    // Listing contents are compared only when the case must succeed and a listing actually
    // finished.
    if (c.outcome == Succeeds && client.log.has(s("ListingDone"))) {
        EXPECT_EQ(client.ftp.Files(), QStringList{s("index.html")});
        EXPECT_EQ(client.ftp.Directories(), QStringList{s("images")});
    }
    // Nothing that came from the fault is kept without bound.
    for (const QString &reply : client.log.replies)
        EXPECT_LE(reply.size(), 64 * 1024) << "a reply event of " << reply.size() << " characters";
    // 4096 bounds the 1 MiB name from MegabyteListingLine: it may be dropped or cut, but not kept
    // whole.
    for (const QString &name : client.ftp.Files())
        EXPECT_LE(name.size(), 4096);
}

// Each instance takes its test name from the case's name field.
INSTANTIATE_TEST_SUITE_P(Scripted, FtpFaults, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

} // namespace
