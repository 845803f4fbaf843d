// Operations requested while the component is busy with work of its own:
// behind its keep-alive NOOP, and behind an operation that was aborted
// (whose server may answer the ABOR with one reply or with two).

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks how TMFtp handles a request that arrives while it is already busy, using a
// ScriptedFtpServer that expects commands in a scripted order and a ScriptedClient whose event log
// the tests wait on. The first group gets the keep-alive NOOP sent and delays its reply, then
// issues an operation during that delay. It checks that the operation's commands go out only after
// the NOOP, that only one request is held, and that an Abort ends a held upload before STOR. The
// second group aborts a running transfer or command and at once asks for the next operation, then
// checks that it follows in step. Wire checks compare the server's received commands after the
// login commands with an exact list.
QString s(const char *text) { return QString::fromUtf8(text); }

// --- Behind the keep-alive NOOP ------------------------------------------------

struct CollisionCase
{
    const char *name;
    // Rows for the commands the held request should produce, registered right after the NOOP row.
    std::function<void(ScriptedFtpServer &)> script;  // what follows the NOOP
    // Issues the request while the NOOP reply is still delayed; Env supplies a scratch directory
    // for any local file the request needs.
    std::function<void(TMFtp &, Env &)> request;
    // Event name the log waits for; the literal "quit" switches the wait to waitForQuit.
    const char *completion;
    // The exact command list expected after the login commands, NOOP first.
    QStringList wire;                                  // commands after the login
};

// Each case bundles its own TYPE and PASV rows where it needs them, because the wire list is
// compared exactly and any extra or missing command fails the case.
std::vector<CollisionCase> collisionCases()
{
    return {
        {"MakeDirectory",
         [](ScriptedFtpServer &server) { server.expect(s("MKD /new")).reply(s("257 created")); },
         [](TMFtp &ftp, Env &) { ftp.MakeDirectory(s("/new")); },
         "DirectoryCreated", {s("NOOP"), s("MKD /new")}},
        {"Upload",
         [](ScriptedFtpServer &server) {
             server.expect(s("TYPE I")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             // The remote name contains NOOP, and the keep-alive marking check below still expects
             // only the real NOOP and its reply to carry the flag.
             server.expect(s("STOR /NOOP.html")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
         },
         [](TMFtp &ftp, Env &env) {
             env.write("NOOP.html", "<p>page</p>");
             // Binary mode is what makes TYPE I, not TYPE A, the second command in this case's
             // wire list.
             ftp.SetTransferMode(BinaryTransfer);
             ftp.Upload(env.path("NOOP.html"), s("/NOOP.html"));
         },
         "FileStored", {s("NOOP"), s("TYPE I"), s("PASV"), s("STOR /NOOP.html")}},
        {"List",
         [](ScriptedFtpServer &server) {
             // The test never sets a mode for the listing, yet TYPE A is expected ahead of its
             // PASV.
             server.expect(s("TYPE A")).reply(s("200 ok"));
             server.expect(s("PASV")).pasv();
             server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
         },
         [](TMFtp &ftp, Env &) { ftp.List(); },
         "ListingDone", {s("NOOP"), s("TYPE A"), s("PASV"), s("LIST")}},
        {"Quit",
         [](ScriptedFtpServer &server) { server.expect(s("QUIT")).reply(s("221 Bye")).closeControl(); },
         [](TMFtp &ftp, Env &) { ftp.Quit(); },
         "quit", {s("NOOP"), s("QUIT")}},
    };
}

// Empty fixture; each instance takes one CollisionCase from GetParam.
class KeepAliveCollision : public testing::TestWithParam<CollisionCase>
{
};

TEST_P(KeepAliveCollision, TheOperationWaitsForTheNoopReplyAndRuns)
{
    const CollisionCase &c = GetParam();
    ScriptedFtpServer server;
    scriptLogin(server);
    // A reply that does not say NOOP: the owner tells keep-alive traffic by
    // what the component does, not by the text.
    server.expect(s("NOOP")).delay(400).reply(s("200 Zzz..."));
    c.script(server);
    ScriptedClient client(server);
    Env env;
    // A short keep-alive interval lets the NOOP go out within the 3000 ms wait below, without any
    // request from the test.
    client.ftp.SetNoopInterval(1);
    ASSERT_TRUE(client.login());
    struct Seen { FtpInfo info; QString text; bool keepAlive; };
    QList<Seen> seen;
    // Wraps the existing handler so the log still records every event, then snapshots
    // KeepAliveInProgress as each event fires; it is installed after login, so login traffic never
    // reaches seen.
    client.ftp.OnFtpInfo = [&, previous = client.ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        seen.append({info, text, sender->KeepAliveInProgress()});
    };
    // Once the server has the NOOP, its delayed reply is still pending, so the request below is
    // made while keep-alive traffic is in progress.
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().contains(s("NOOP")); }, 3000));
    ASSERT_TRUE(client.ftp.KeepAliveInProgress());
    ASSERT_TRUE(client.ftp.Busy());
    // Cleared so the counts and waits below see only what follows the request.
    client.log.clear();

    c.request(client.ftp, env);
    EXPECT_TRUE(client.ftp.Busy());
    // Quit ends the session, so it is awaited differently from every other case's named
    // completion.
    const bool done = QString::fromLatin1(c.completion) == s("quit") ? client.log.waitForQuit(5000)
                                                                      : client.log.waitFor(s(c.completion), 5000);
    ASSERT_TRUE(done) << client.log.transcript();
    // No "info 5 " entry, the event the refusal test below counts once for its refused second
    // request, so this request was held rather than turned away.
    EXPECT_EQ(client.log.count(s("info 5 ")), 0) << client.log.transcript();
    // Success is only examined for cases that keep the session open.
    if (QString::fromLatin1(c.completion) != s("quit")) {
        EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    }
    // Skipping the login commands leaves the NOOP and the request's own commands, compared in
    // order.
    EXPECT_EQ(server.commandTexts().mid(loginCommands().size()), c.wire);
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(QLatin1Char('|')).toStdString();

    // Exactly the NOOP and its reply are marked as keep-alive traffic.
    QStringList marked;
    // Collects "info text" strings for events that fired while the flag was set; the text is
    // trimmed to drop its line end.
    for (const Seen &event : seen) {
        if (event.keepAlive)
            marked << QString::number(int(event.info)) + u' ' + event.text.trimmed();
    }
    // Only the NOOP command and its reply are flagged; no event from the request carries the flag.
    EXPECT_EQ(marked, (QStringList{s("4 NOOP"), s("3 200 Zzz...")}));
    // The flag is cleared again once the NOOP exchange is over.
    EXPECT_FALSE(client.ftp.KeepAliveInProgress());
}

// The name generator uses each case's name as the parameter suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Operations, KeepAliveCollision, testing::ValuesIn(collisionCases()),
                         [](const testing::TestParamInfo<CollisionCase> &info) { return std::string(info.param.name); });

TEST(KeepAliveQueue, AnAbortBeforeTheQueuedUploadStartsEndsItWithoutSTOR)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("NOOP")).delay(300).reply(s("200 ok"));
    server.expect(s("TYPE I")).reply(s("200 ok"));
    // The script offers TYPE I, ABOR and PASV but no STOR row; the last check confirms STOR never
    // went out.
    server.expect(s("ABOR")).reply(s("225 No transfer to ABOR"));
    server.expect(s("PASV")).pasv();
    ScriptedClient client(server);
    Env env;
    env.write("up.bin", "data");
    client.ftp.SetNoopInterval(1);
    client.ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(client.login());
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().contains(s("NOOP")); }, 3000));
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    // Abort comes right after Upload, while the NOOP reply is still delayed, so the held upload
    // has not yet reached STOR.
    client.ftp.Abort();
    // The abandoned upload still ends with its FileStored completion, and Succeeded reports false.
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 5000)) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Succeeded());
    EXPECT_FALSE(server.commandTexts().join(u'|').contains(s("STOR"))) << client.log.transcript();
}

TEST(KeepAliveQueue, OnlyOneOperationWaitsTheRestAreRefusedAsBusy)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("NOOP")).delay(300).reply(s("200 ok"));
    server.expect(s("MKD /a")).reply(s("257 created"));
    ScriptedClient client(server);
    client.ftp.SetNoopInterval(1);
    ASSERT_TRUE(client.login());
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().contains(s("NOOP")); }, 3000));
    client.log.clear();
    // Both requests arrive during the pending NOOP: the first is held, the second is refused.
    client.ftp.MakeDirectory(s("/a"));
    client.ftp.MakeDirectory(s("/b"));
    // The refusal is the only event since the clear, so the held MKD has logged nothing yet.
    EXPECT_EQ(client.log.count(s("info 5 ")), 1);
    EXPECT_EQ(client.log.events.size(), 1) << client.log.transcript();
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 5000)) << client.log.transcript();
    // Spinning a little longer gives a stray completion for /b the chance to show up before the
    // count is checked.
    spinFor(100);
    EXPECT_EQ(client.log.completions, 1);
    EXPECT_FALSE(server.commandTexts().contains(s("MKD /b")));
}

// --- Behind an aborted transfer --------------------------------------------------

struct AbortCase
{
    const char *name;
    // True runs Upload of the local big.bin, false runs Download of the remote one into copy.bin.
    bool upload;
    std::function<void(ScriptedFtpServer &)> transfer;  // from the transfer command on
    // Completion event of the aborted transfer, told apart from the later DirectoryCreated.
    const char *completion;
};

std::vector<AbortCase> abortCases()
{
    // A 4 MiB (4194304 bytes) payload captured by the download cases, so RETR is still sending
    // when progress passes 100000 bytes.
    const QByteArray big(4 * 1024 * 1024, 'd');
    return {
        {"UploadTwoReplies", true,
         [](ScriptedFtpServer &server) {
             // Two replies: 426 ends the transfer after its data, then 226 answers the ABOR.
             server.expect(s("STOR /big.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("426 aborted"));
             server.expect(s("ABOR")).reply(s("226 ABOR done"));
         },
         "FileStored"},
        {"UploadOneReply", true,
         [](ScriptedFtpServer &server) {
             // No reply follows the data, so the ABOR's 226 is the only one.
             server.expect(s("STOR /big.bin")).reply(s("150 go")).dataReceive();
             server.expect(s("ABOR")).reply(s("226 ABOR done"));
         },
         "FileStored"},
        {"DownloadTwoReplies", false,
         [big](ScriptedFtpServer &server) {
             server.expect(s("RETR /big.bin")).reply(s("150 go")).dataSend(big, 65536, 5);
             // Both replies arrive in a single write after ABOR, then the data connection is
             // closed.
             server.expect(s("ABOR")).reply(s("426 aborted\n226 ABOR done")).dataClose();
         },
         "FileReceived"},
        {"DownloadOneReply", false,
         [big](ScriptedFtpServer &server) {
             server.expect(s("RETR /big.bin")).reply(s("150 go")).dataSend(big, 65536, 5);
             // The one-reply variant of the download: only 226, then the data connection closes.
             server.expect(s("ABOR")).reply(s("226 ABOR done")).dataClose();
         },
         "FileReceived"},
    };
}

// Empty fixture; each instance takes one AbortCase.
class AbortSettles : public testing::TestWithParam<AbortCase>
{
};

TEST_P(AbortSettles, TheCompletionComesAndTheNextOperationWaitsForIt)
{
    const AbortCase &c = GetParam();
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).reply(s("200 ok"));
    server.expect(s("PASV")).pasv();
    c.transfer(server);
    // The held operation's row, so the sent list has five commands: TYPE I, PASV, STOR or RETR,
    // ABOR, MKD /next.
    server.expect(s("MKD /next")).reply(s("257 created"));
    ScriptedClient client(server);
    Env env;
    // 8 MiB local file for the upload cases, twice the download payload.
    env.write("big.bin", QByteArray(8 * 1024 * 1024, 'b'));
    client.ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(client.login());
    bool aborted = false;
    client.ftp.OnFtpInfo = [&, previous = client.ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        // Fires only once, on the first progress event where file position plus bytes transferred
        // exceeds 100000.
        if (info == ftpiProgress && !aborted && sender->FilePosition() + sender->BytesTransferred() > 100000) {
            aborted = true;
            sender->Abort();
            // Asked for at once, as a front end ending the session does.
            sender->MakeDirectory(s("/next"));
        }
    };
    client.log.clear();
    bool firstSucceeded = true;
    // Captures Succeeded at the moment the aborted transfer completes, before the held MKD can
    // change it.
    client.log.onCompletion = [&](const QString &completion) {
        if (completion == s(c.completion))
            firstSucceeded = client.ftp.Succeeded();
    };
    if (c.upload)
        client.ftp.Upload(env.path("big.bin"), s("/big.bin"));
    else
        client.ftp.Download(s("/big.bin"), env.path("copy.bin"));
    ASSERT_TRUE(client.log.waitFor(s(c.completion), 5000)) << client.log.transcript();
    EXPECT_FALSE(firstSucceeded);
    // No refusal event: the MKD asked for during the abort was held, not turned away.
    EXPECT_EQ(client.log.count(s("info 5 ")), 0) << client.log.transcript();

    // The queued operation follows by itself, its reply in step.
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 8000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    // The MKD's busy, command and ready events all come after the aborted transfer's completion.
    EXPECT_TRUE(containsInOrder(client.log.events, {s(c.completion), s("busy"), s("command MKD /next"), s("ready"),
                                                    s("DirectoryCreated")}))
        << client.log.transcript();
    // Two completions: the aborted transfer's and the MKD's.
    EXPECT_EQ(client.log.completions, 2);
    QStringList sent = server.commandTexts().mid(loginCommands().size());
    ASSERT_EQ(sent.size(), 5);
    // endsWith rather than equality, so anything ahead of the ABOR text on that line does not fail
    // the check.
    EXPECT_TRUE(sent[3].endsWith(s("ABOR")));
    EXPECT_EQ(sent[4], s("MKD /next"));
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Replies, AbortSettles, testing::ValuesIn(abortCases()),
                         [](const testing::TestParamInfo<AbortCase> &info) { return std::string(info.param.name); });

TEST(AbortQueue, ACommandOperationAbortedKeepsItsReplyAndTheNextWaits)
{
    // MKD cannot be stopped: its reply ends it, and QUIT asked for after the
    // abort goes out behind it instead of being refused.
    ScriptedFtpServer server;
    scriptLogin(server);
    // The delayed reply keeps MKD in flight while Abort and Quit are both called.
    server.expect(s("MKD /slow")).delay(300).reply(s("257 created"));
    server.expect(s("QUIT")).reply(s("221 Bye")).closeControl();
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    client.log.clear();
    client.ftp.MakeDirectory(s("/slow"));
    client.ftp.Abort();
    client.ftp.Quit();
    ASSERT_TRUE(client.log.waitForQuit(5000)) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, {s("DirectoryCreated"), s("command QUIT"), s("quit")}))
        << client.log.transcript();
    // No refusal event for the QUIT asked for behind the MKD.
    EXPECT_EQ(client.log.count(s("info 5 ")), 0);
}

} // namespace
