// A TYPE that changes goes out with the command after it: the server must
// see both before it answers the TYPE, the trace must still read one
// command after the reply before it, an abort must not let the replies get
// out of step, and through a proxy nothing goes ahead.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "ftp_wire_trace.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Twenty bytes that serve as the local file for uploads and as the data the server sends in the
// download row.
const QByteArray kContent = "0123456789abcdefghij";

// One row of the send-ahead table. script adds the server rows that follow the held TYPE, and
// start begins the operation on a logged-in client. completion names the event that ends it, type
// is the TYPE line expected first, and commands lists everything sent after login; its first two
// entries must both arrive while the TYPE reply is held back.
struct AheadCase
{
    const char *name;
    std::function<void(ScriptedFtpServer &)> script; // after the TYPE row
    std::function<void(TMFtp &, Env &)> start;
    const char *completion;
    const char *type;
    QStringList commands;                            // after login
    QStringList events;                              // in this order
};

// Lets gtest show a row by its name instead of trying to print the std::function members.
void PrintTo(const AheadCase &c, std::ostream *os) { *os << c.name; }

std::vector<AheadCase> aheadCases()
{
    // Script of the first upload row: a passive data connection, then STOR, whose 226 comes only
    // after the data connection has delivered the upload.
    auto stored = [](ScriptedFtpServer &server) {
        server.expect(s("PASV")).pasv();
        server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
    };
    // Binary mode is why the upload rows expect TYPE I; the local file is written before start
    // runs.
    auto upload = [](TMFtp &ftp, Env &env) {
        ftp.SetTransferMode(BinaryTransfer);
        ftp.Upload(env.path("up.bin"), s("/up.bin"));
    };
    return {
        {"UploadSendsPasvWithTheType", stored, upload, "FileStored", "TYPE I",
         {s("TYPE I"), s("PASV"), s("STOR /up.bin")},
         {s("busy"), s("command TYPE I"), s("need 4"), s("command PASV"), s("command STOR /up.bin"),
          s("info 14 20"), s("ready"), s("FileStored")}},
        {"ResumedUploadSendsSizeWithTheType",
         [](ScriptedFtpServer &server) {
             // The 213 size of 8, together with the Resume answer given by this row's needInfo
             // handler, leads the client to send REST 8 before STOR.
             server.expect(s("SIZE /up.bin")).reply(s("213 8"));
             server.expect(s("PASV")).pasv();
             server.expect(s("REST 8")).reply(s("350 ok"));
             server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
         },
         upload, "FileStored", "TYPE I",
         {s("TYPE I"), s("SIZE /up.bin"), s("PASV"), s("REST 8"), s("STOR /up.bin")},
         {s("command TYPE I"), s("need 4"), s("command SIZE /up.bin"), s("command PASV"), s("command REST 8"),
          s("FileStored")}},
        {"ListingSendsPasvWithTheType",
         [](ScriptedFtpServer &server) {
             // LIST gets kListing over the data connection; this row expects ASCII mode, hence
             // TYPE A.
             server.expect(s("PASV")).pasv();
             server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
         },
         [](TMFtp &ftp, Env &) { ftp.List(); }, "ListingDone", "TYPE A", {s("TYPE A"), s("PASV"), s("LIST")},
         {s("command TYPE A"), s("command PASV"), s("command LIST"), s("ready"), s("ListingDone")}},
        {"DownloadOfANewFileSendsPasvWithTheType",
         [](ScriptedFtpServer &server) {
             server.expect(s("PASV")).pasv();
             server.expect(s("RETR /f.bin")).reply(s("150 ok")).dataSend(kContent).waitData().reply(s("226 done"));
         },
         [](TMFtp &ftp, Env &env) {
             // The local name does not exist yet, and the expected commands hold no SIZE or REST,
             // only TYPE, PASV and RETR.
             ftp.SetTransferMode(BinaryTransfer);
             ftp.Download(s("/f.bin"), env.path("new.bin"));
         },
         "FileReceived", "TYPE I", {s("TYPE I"), s("PASV"), s("RETR /f.bin")},
         {s("command TYPE I"), s("command PASV"), s("command RETR /f.bin"), s("FileReceived")}},
    };
}

class SendAhead : public testing::TestWithParam<AheadCase>
{
};

TEST_P(SendAhead, TheNextCommandReachesTheServerBeforeTheTypeIsAnswered)
{
    const AheadCase &c = GetParam();
    Env env;
    env.write("up.bin", kContent);
    ScriptedFtpServer server;
    scriptLogin(server);
    // hold() keeps the TYPE reply back until server.release(), so anything the server receives
    // meanwhile went out without waiting for that reply.
    server.expect(s(c.type)).hold().reply(s("200 ok"));
    c.script(server);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    client.log.clear();
    // Only the row whose name starts with "Resumed" answers the resume question; the other rows
    // leave value as it is.
    client.log.needInfo = [&c](TMFtpInfoNeeded need, QString &value) {
        if (need == niResume && QString::fromUtf8(c.name).startsWith(QLatin1String("Resumed")))
            value = s("Resume");
    };
    QStringList trace;
    // trace receives the wire lines in the form checked at the end: commands after "> ", replies
    // after "< ".
    traceWire(client.ftp, trace);
    // Six login commands; slicing server.commandTexts() at this count leaves only what the
    // operation sent.
    const int login = int(loginCommands().size());
    c.start(client.ftp, env);

    // The TYPE is held unanswered, yet the command after it arrives.
    ASSERT_TRUE(server.waitForCommands(login + 2, 3000)) << server.commandTexts().join(u'|').toStdString();
    // Exactly TYPE and the one command after it must be there; a third would mean more than one
    // command went ahead of the reply.
    EXPECT_EQ(server.commandTexts().mid(login), c.commands.mid(0, 2));
    server.release();
    ASSERT_TRUE(client.log.waitFor(s(c.completion), 10000)) << client.log.transcript();
    // A short spin lets any late command reach the server before the full list is compared.
    spinFor(100);

    EXPECT_EQ(server.commandTexts().mid(login), c.commands);
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(u'|').toStdString();
    EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    // Counting starts at the clear after login, so one ready event means the whole operation,
    // sent-ahead command included, reported ready once.
    EXPECT_EQ(client.log.readyCount, 1);
    EXPECT_TRUE(containsInOrder(client.log.events, c.events)) << client.log.transcript();
    // Each command's trace comes after the reply before it.
    ASSERT_GE(trace.size(), 3) << trace.join(u'\n').toStdString();
    // Although the second command left before the 200 came back, the trace must read in reply
    // order: TYPE, its reply, then that command.
    EXPECT_EQ(trace.mid(0, 3), (QStringList{s("> ") + c.commands[0], s("< 200 ok"), s("> ") + c.commands[1]}))
        << trace.join(u'\n').toStdString();
}

// Each row's name becomes its test name, so names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Scripted, SendAhead, testing::ValuesIn(aheadCases()),
                         [](const testing::TestParamInfo<AheadCase> &info) { return std::string(info.param.name); });

TEST(SendAheadTrace, RepliesThatCameInOneChunkAreReportedOneByOne)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    // No reply of its own: the 200 for TYPE is sent together with the 227 below.
    server.expect(s("TYPE A"));
    // Both replies in one write, so they arrive together.
    server.expect(s("PASV")).pasv(s("200 ok\n227 Entering Passive Mode ({addr})."));
    server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    QStringList trace;
    traceWire(client.ftp, trace);
    client.ftp.List();
    ASSERT_TRUE(client.log.waitFor(s("ListingDone"))) << client.log.transcript();
    // Five lines: each of the two replies from one chunk must follow its own command, with the
    // PASV line between them.
    ASSERT_GE(trace.size(), 5) << trace.join(u'\n').toStdString();
    EXPECT_EQ(trace[0], s("> TYPE A"));
    EXPECT_EQ(trace[1], s("< 200 ok"));
    EXPECT_EQ(trace[2], s("> PASV"));
    // Only the start is compared, since the passive-mode reply carries the server's address and
    // port.
    EXPECT_TRUE(trace[3].startsWith(QLatin1String("< 227 Entering Passive Mode"))) << trace.join(u'\n').toStdString();
    EXPECT_EQ(trace[4], s("> LIST"));
    EXPECT_EQ(client.ftp.Files().size(), 2);
}

TEST(SendAheadAbort, AnAbortAfterTheCommandsWentOutDropsTheirRepliesAndTheSessionGoesOn)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).hold().reply(s("200 ok"));
    server.expect(s("PASV")).pasv();
    server.expect(s("ABOR")).reply(s("225 No transfer to ABOR"));
    // The PASV whose reply went with the abort is sent again; its data
    // connection is then given up, as the transfer is stopped.
    server.expect(s("PASV")).pasv();
    server.expect(s("MKD /next")).reply(s("257 created"));
    Env env;
    env.write("up.bin", kContent);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    client.log.clear();
    const int login = int(loginCommands().size());
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(server.waitForCommands(login + 2, 3000));
    client.ftp.Abort();
    // ABOR must be at the server before the held replies are released, so the 200 and the 227 come
    // after the abort and must be dropped rather than taken as ABOR's answer.
    ASSERT_TRUE(server.waitForCommands(login + 3, 3000));
    server.release();
    // The aborted upload still ends in FileStored, but without success.
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 5000)) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Succeeded());
    // The session goes on: MKD must be paired with its own 257 reply, not with a stale one.
    client.ftp.MakeDirectory(s("/next"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 5000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    const QStringList sent = server.commandTexts().mid(login);
    ASSERT_EQ(sent.size(), 5) << sent.join(u'|').toStdString();
    EXPECT_EQ(sent.mid(0, 2), (QStringList{s("TYPE I"), s("PASV")}));
    // Only the end is compared, as the ABOR line may carry bytes before the command word.
    EXPECT_TRUE(sent[2].endsWith(s("ABOR")));
    EXPECT_EQ(sent.mid(3), (QStringList{s("PASV"), s("MKD /next")}));
    // The upload was stopped before STOR, so no data command was sent.
    EXPECT_FALSE(sent.contains(s("STOR /up.bin")));
    // Counting from the clear after login: one ready for the aborted upload and one for MKD.
    EXPECT_EQ(client.log.readyCount, 2);
    EXPECT_TRUE(client.log.errors().isEmpty()) << client.log.transcript();
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(u'|').toStdString();
}

TEST(SendAheadProxy, ThroughAProxyEveryCommandWaitsForTheReplyBeforeIt)
{
    ScriptedFtpServer server;
    // Through a USER@site proxy the target host goes into the USER line, and the rest of login
    // runs as usual.
    server.expect(s("USER bob@target.example")).reply(s("331 password"));
    server.expect(s("PASS pw")).reply(s("230 in"));
    server.expect(s("SYST")).reply(s("215 UNIX Type: L8"));
    server.expect(s("REST 100")).reply(s("350 ok"));
    server.expect(s("REST 0")).reply(s("350 ok"));
    server.expect(s("PWD")).reply(s("257 \"/\""));
    server.expect(s("TYPE I")).hold().reply(s("200 ok"));
    server.expect(s("PASV")).pasv();
    server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
    Env env;
    env.write("up.bin", kContent);
    ScriptedClient client(server);
    // The target host and port go only into the login line; the connection itself is made to the
    // proxy, which is the scripted server.
    client.ftp.SetServer(s("target.example"));
    client.ftp.SetPort(21);
    client.ftp.SetProxyServer(s("127.0.0.1"));
    client.ftp.SetProxyPort(server.port());
    client.ftp.SetProxyType(proxyUserSite);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(server.waitForCommands(7, 3000));
    // Leaves time in which a sent-ahead PASV would arrive; through a proxy the count must stay at
    // seven.
    spinFor(200);
    EXPECT_EQ(server.commandTexts().size(), 7) << server.commandTexts().join(u'|').toStdString();
    server.release();
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 5000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    // Offset 6 skips the login commands; TYPE, PASV and STOR all went out one after another.
    EXPECT_EQ(server.commandTexts().mid(6), (QStringList{s("TYPE I"), s("PASV"), s("STOR /up.bin")}));
    ASSERT_EQ(server.uploads().size(), 1);
    // The upload's 20 bytes must arrive intact over the proxied session.
    EXPECT_EQ(server.uploads().first(), kContent);
}

} // namespace
