// TMFtp's session against a scripted server: each row gives what the server
// answers, the exact commands the client must send, and the events that
// must come (in order) or must not come at all.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// One login row. script sets up the greeting and replies, and configure adjusts the client after
// the fixture, getting the scripted server's port for proxy rows. commands is every line the
// server must receive, events must appear in this order, absent holds prefixes that no event may
// start with, and check inspects the client at the end.
struct LoginCase
{
    const char *name;
    std::function<void(ScriptedFtpServer &)> script;
    std::function<void(TMFtp &, quint16 port)> configure;
    QStringList commands;
    QStringList events;        // in this order
    QStringList absent;        // never
    std::function<void(TMFtp &)> check;
};

void PrintTo(const LoginCase &c, std::ostream *os) { *os << c.name; }

std::vector<LoginCase> loginCases()
{
    // The commands that follow USER and PASS in the rows that script login by hand;
    // afterLoginScript answers them with 215 UNIX and a PWD of "/".
    const QStringList afterLogin = {s("SYST"), s("REST 100"), s("REST 0"), s("PWD")};
    auto afterLoginScript = [](ScriptedFtpServer &server) {
        server.expect(s("SYST")).reply(s("215 UNIX Type: L8"));
        server.expect(s("REST 100")).reply(s("350 ok"));
        server.expect(s("REST 0")).reply(s("350 ok"));
        server.expect(s("PWD")).reply(s("257 \"/\""));
    };
    // Builds a configure step that names a target host and port but routes the connection through
    // the scripted server as the proxy, with proxy credentials set, so every proxy command lands
    // on the script.
    auto proxyTo = [](TMFtpProxyType type, quint16 targetPort) {
        return [type, targetPort](TMFtp &ftp, quint16 port) {
            ftp.SetServer(s("target.example"));
            ftp.SetPort(targetPort);
            ftp.SetProxyServer(s("127.0.0.1"));
            ftp.SetProxyPort(port);
            ftp.SetProxyType(type);
            ftp.SetProxyUsername(s("puser"));
            ftp.SetProxyPassword(s("ppw"));
        };
    };
    std::vector<LoginCase> cases;

    cases.push_back({"MultiLineGreetingIsAnsweredOnce",
        [&](ScriptedFtpServer &server) {
            // Continuation lines, and an indented line that starts with "220 ", must not end the
            // reply; only the final "220 end" does, so the client answers the greeting once.
            server.setGreeting(s("220-Welcome\n220-to the\n  220 not the end\n220 end"));
            scriptLogin(server);
        },
        nullptr, loginCommands(),
        {s("info 0 127.0.0.1"), s("command USER bob"), s("command PASS ****"),
         s("info 6 This site can resume broken downloads/uploads"), s("info 13 Logged in"), s("ready"),
         s("LoggedIn")},
        {s("error")},
        [](TMFtp &ftp) {
            // CurrentDirectory comes from the quoted path in the 257 reply to PWD.
            EXPECT_EQ(ftp.CurrentDirectory(), s("/home/bob"));
            EXPECT_EQ(ftp.ServerType(), ftpstUNIX);
            // Matches the 350 answer to REST 100 in the login script; the row that answers 502
            // expects CanResume false.
            EXPECT_TRUE(ftp.CanResume());
            EXPECT_TRUE(ftp.LoggedIn());
        }});

    cases.push_back({"ProxyHost",
        [&](ScriptedFtpServer &server) {
            // HOST proxy: the target is named in a HOST command, then USER and PASS go through
            // unchanged; Server and Port still report the target, not the proxy.
            server.expect(s("HOST target.example")).reply(s("331 go on"));
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxyHost, 21), QStringList{s("HOST target.example"), s("USER bob"), s("PASS pw")} + afterLogin,
        {s("LoggedIn")}, {s("error")},
        [](TMFtp &ftp) {
            EXPECT_EQ(ftp.Server(), s("target.example"));
            EXPECT_EQ(ftp.Port(), 21);
        }});

    cases.push_back({"ProxyHostUserWithPort",
        [&](ScriptedFtpServer &server) {
            // The target port is not 21, so it is written after the host name with a colon.
            server.expect(s("USER target.example:2121!bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxyHostUser, 2121), QStringList{s("USER target.example:2121!bob"), s("PASS pw")} + afterLogin,
        {s("LoggedIn")}, {s("error")}, nullptr});

    cases.push_back({"ProxyHostUserOnPort21",
        [&](ScriptedFtpServer &server) {
            // On port 21 the port is left out, and a 230 to USER ends login without PASS.
            server.expect(s("USER target.example!bob")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxyHostUser, 21), QStringList{s("USER target.example!bob")} + afterLogin,
        {s("LoggedIn")}, {s("error")}, nullptr});

    cases.push_back({"ProxyOpen",
        [&](ScriptedFtpServer &server) {
            // OPEN proxy: the target is opened first, then the usual login follows.
            server.expect(s("OPEN target.example")).reply(s("220 connected"));
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxyOpen, 21), QStringList{s("OPEN target.example"), s("USER bob"), s("PASS pw")} + afterLogin,
        {s("LoggedIn")}, {s("error")}, nullptr});

    cases.push_back({"ProxySite",
        [&](ScriptedFtpServer &server) {
            // SITE proxy: the proxy user and password come first, then SITE names the target, then
            // the target's own login; both passwords appear only masked in the events.
            server.expect(s("USER puser")).reply(s("331 proxy password"));
            server.expect(s("PASS ppw")).reply(s("230 proxy ok"));
            server.expect(s("SITE target.example")).reply(s("220 connected"));
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxySite, 21),
        QStringList{s("USER puser"), s("PASS ppw"), s("SITE target.example"), s("USER bob"), s("PASS pw")} + afterLogin,
        {s("command PASS *****"), s("command PASS ****"), s("LoggedIn")}, {s("error")}, nullptr});

    cases.push_back({"ProxyUserSiteWithPort",
        [&](ScriptedFtpServer &server) {
            // USER@site form, with the port added after the host because it is not 21.
            server.expect(s("USER bob@target.example:2121")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            afterLoginScript(server);
        },
        proxyTo(proxyUserSite, 2121), QStringList{s("USER bob@target.example:2121"), s("PASS pw")} + afterLogin,
        {s("LoggedIn")}, {s("error")}, nullptr});

    // Blanks around the host name are dropped, and the name is resolved to the loopback address
    // before the connection is made.
    cases.push_back({"HostNameIsResolved",
        [&](ScriptedFtpServer &server) { scriptLogin(server); },
        [](TMFtp &ftp, quint16) { ftp.SetServer(s(" localhost ")); },
        loginCommands(), {s("info 2 localhost"), s("info 19 127.0.0.1"), s("info 0 127.0.0.1"), s("LoggedIn")},
        {s("error")}, nullptr});

    // A proxy server of only blanks counts as no proxy: the client logs in directly, and ProxyType
    // reads proxyNone afterwards.
    cases.push_back({"BlankProxyServerMeansNoProxy",
        [&](ScriptedFtpServer &server) { scriptLogin(server); },
        [](TMFtp &ftp, quint16) {
            ftp.SetProxyType(proxyOpen);
            ftp.SetProxyServer(s("  "));
        },
        loginCommands(), {s("LoggedIn")}, {s("error")},
        [](TMFtp &ftp) { EXPECT_EQ(ftp.ProxyType(), proxyNone); }});

    // The SYST text selects the VMS MultiNet server type.
    cases.push_back({"SystVmsMultinet",
        [&](ScriptedFtpServer &server) { scriptLogin(server, s("215 VMS MultiNet V4.4")); },
        nullptr, loginCommands(), {s("LoggedIn")}, {},
        [](TMFtp &ftp) { EXPECT_EQ(ftp.ServerType(), ftpstVmsMultinet); }});

    // A refused SYST is not an error: login goes on and the type stays the default.
    cases.push_back({"SystRefused",
        [&](ScriptedFtpServer &server) { scriptLogin(server, s("500 SYST not understood")); },
        nullptr, loginCommands(), {s("LoggedIn")}, {},
        [](TMFtp &ftp) { EXPECT_EQ(ftp.ServerType(), ftpstDefault); }});

    cases.push_back({"PresetServerTypeSkipsSyst",
        [&](ScriptedFtpServer &server) {
            // With the server type preset, no SYST is sent; a 230 to USER skips PASS, and 502 to
            // REST 100 marks resume as unavailable.
            server.expect(s("USER bob")).reply(s("230 in"));
            server.expect(s("REST 100")).reply(s("502 no"));
            server.expect(s("REST 0")).reply(s("502 no"));
            server.expect(s("PWD")).reply(s("257 \"/\""));
        },
        [](TMFtp &ftp, quint16) { ftp.SetServerType(ftpstMSFTP); },
        {s("USER bob"), s("REST 100"), s("REST 0"), s("PWD")},
        {s("info 17 This site cannot resume broken downloads/uploads"), s("LoggedIn")}, {},
        [](TMFtp &ftp) {
            EXPECT_EQ(ftp.ServerType(), ftpstMSFTP);
            EXPECT_FALSE(ftp.CanResume());
        }});

    cases.push_back({"NetTermGreetingAndDirectoryForm",
        [&](ScriptedFtpServer &server) {
            // The greeting alone sets the NetTerm type, so no SYST is sent, and the backslash PWD
            // path with a drive letter becomes a slash path without it.
            server.setGreeting(s("220 NetTerm FTP server ready"));
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            server.expect(s("REST 100")).reply(s("350 ok"));
            server.expect(s("REST 0")).reply(s("350 ok"));
            server.expect(s("PWD")).reply(s("257 \"C:\\web\\site\" is current"));
        },
        nullptr, {s("USER bob"), s("PASS pw"), s("REST 100"), s("REST 0"), s("PWD")}, {s("LoggedIn")}, {},
        [](TMFtp &ftp) {
            EXPECT_EQ(ftp.ServerType(), ftpstNetTerm);
            EXPECT_EQ(ftp.CurrentDirectory(), s("/web/site"));
        }});

    cases.push_back({"InitialDirectoryWithQuotedCwdReply",
        [&](ScriptedFtpServer &server) {
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            server.expect(s("SYST")).reply(s("215 UNIX"));
            server.expect(s("REST 100")).reply(s("350 ok"));
            server.expect(s("REST 0")).reply(s("350 ok"));
            // A quoted path in the 250 reply to CWD is taken as the current directory, so no PWD
            // follows.
            server.expect(s("CWD /www")).reply(s("250 \"/www\" is current"));
        },
        [](TMFtp &ftp, quint16) { ftp.SetInitialDirectory(s("/www")); },
        {s("USER bob"), s("PASS pw"), s("SYST"), s("REST 100"), s("REST 0"), s("CWD /www")}, {s("LoggedIn")}, {},
        [](TMFtp &ftp) { EXPECT_EQ(ftp.CurrentDirectory(), s("/www")); }});

    cases.push_back({"InitialDirectoryThenPwd",
        [&](ScriptedFtpServer &server) {
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("230 in"));
            server.expect(s("SYST")).reply(s("215 UNIX"));
            server.expect(s("REST 100")).reply(s("350 ok"));
            server.expect(s("REST 0")).reply(s("350 ok"));
            // This 250 names no path, so the client asks with PWD.
            server.expect(s("CWD /www")).reply(s("250 Directory changed"));
            server.expect(s("PWD")).reply(s("257 \"/www\""));
        },
        [](TMFtp &ftp, quint16) { ftp.SetInitialDirectory(s("/www")); },
        {s("USER bob"), s("PASS pw"), s("SYST"), s("REST 100"), s("REST 0"), s("CWD /www"), s("PWD")},
        {s("LoggedIn")}, {}, [](TMFtp &ftp) { EXPECT_EQ(ftp.CurrentDirectory(), s("/www")); }});

    cases.push_back({"AccountAskedAfterPass",
        [&](ScriptedFtpServer &server) {
            server.expect(s("USER bob")).reply(s("331 pw"));
            // A 332 after PASS makes the client send ACCT with the configured account.
            server.expect(s("PASS pw")).reply(s("332 account"));
            server.expect(s("ACCT acc")).reply(s("230 in"));
            afterLoginScript(server);
        },
        [](TMFtp &ftp, quint16) { ftp.SetAccount(s("acc")); },
        QStringList{s("USER bob"), s("PASS pw"), s("ACCT acc")} + afterLogin, {s("LoggedIn")}, {}, nullptr});

    // A 421 greeting ends the session before any command, with an error, a disconnect and a quit.
    cases.push_back({"GreetingRefused",
        [&](ScriptedFtpServer &server) { server.setGreeting(s("421 Too many users")); },
        nullptr, {}, {s("error 25 "), s("info 1 Disconnected"), s("quit"), s("ready")}, {s("LoggedIn")},
        [](TMFtp &ftp) { EXPECT_FALSE(ftp.LoggedIn()); }});

    // Retries stay at the fixture's 0, so a 530 ends the session with quit and no retry message.
    cases.push_back({"LoginRefusedWithoutRetries",
        [&](ScriptedFtpServer &server) {
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("530 Login incorrect"));
        },
        nullptr, {s("USER bob"), s("PASS pw")},
        {s("error 26 "), s("info 1 Disconnected"), s("quit"), s("ready")}, {s("LoggedIn"), s("info 18 Retrying...")},
        nullptr});

    cases.push_back({"LoginRefusedIsRetried",
        [&](ScriptedFtpServer &server) {
            // The first attempt is refused; the retry reconnects and runs the whole login, so USER
            // and PASS appear twice and no quit comes.
            server.expect(s("USER bob")).reply(s("331 pw"));
            server.expect(s("PASS pw")).reply(s("530 Login incorrect"));
            scriptLogin(server);
        },
        [](TMFtp &ftp, quint16) { ftp.SetRetries(1); },
        QStringList{s("USER bob"), s("PASS pw")} + loginCommands(),
        {s("error 26 "), s("info 18 Retrying..."), s("info 0 127.0.0.1"), s("LoggedIn")}, {s("quit")}, nullptr});

    cases.push_back({"SilentServerTimesOutAndIsRetried",
        [&](ScriptedFtpServer &server) {
            // The first connection gets no greeting; the one-second connect time-out ends it, and
            // the retry connects again and logs in after the second greeting.
            server.expectConnect(); // says nothing
            server.expectConnect().reply(s("220 awake now"));
            scriptLogin(server);
        },
        [](TMFtp &ftp, quint16) {
            ftp.SetRetries(1);
            ftp.SetTimeOutConnect(1);
        },
        loginCommands(),
        {s("error 7 Connection timed out"), s("info 18 Retrying..."), s("LoggedIn")}, {s("quit")}, nullptr});

    cases.push_back({"OverlongReplyLineEndsTheConnection",
        [&](ScriptedFtpServer &server) {
            // One reply line of 20004 bytes: the client must give up on it and disconnect rather
            // than keep buffering.
            server.expectConnect().raw(QByteArray("220 ") + QByteArray(20000, 'x'));
        },
        nullptr, {}, {s("error 12 Reply line too long"), s("info 1 Disconnected"), s("quit")}, {s("LoggedIn")},
        nullptr});

    // CR and LF in the user name are caught before anything is written, so the server receives no
    // command at all.
    cases.push_back({"LineBreakInUserNameIsNeverSent",
        [&](ScriptedFtpServer &) {},
        [](TMFtp &ftp, quint16) { ftp.SetUsername(s("bob\r\nDELE x")); },
        {}, {s("error 3 Refused to send a command that contains CR, LF or NUL"), s("quit")},
        {s("LoggedIn"), s("command USER bob")}, nullptr});

    return cases;
}

class LoginTable : public testing::TestWithParam<LoginCase>
{
};

TEST_P(LoginTable, SendsExactlyTheseCommandsAndRaisesTheseEvents)
{
    const LoginCase &c = GetParam();
    ScriptedFtpServer server;
    c.script(server);
    ScriptedClient client(server);
    // configure is optional; rows without it keep the fixture's settings.
    if (c.configure)
        c.configure(client.ftp, server.port());
    client.ftp.Connect();
    FtpEventLog &log = client.log;
    // Stops at login or at quit, whichever comes first; the failing rows never log in.
    waitUntil([&] { return log.has(s("LoggedIn")) || log.quitCount > 0; }, 8000);
    // A short spin lets the events that follow LoggedIn or quit, such as ready, arrive before the
    // checks.
    spinFor(50);

    EXPECT_EQ(server.commandTexts(), c.commands) << log.transcript();
    EXPECT_TRUE(containsInOrder(log.events, c.events)) << log.transcript();
    // Prefix match: "error" rules out every error event, whatever its number and text.
    for (const QString &never : c.absent) {
        for (const QString &event : log.events)
            EXPECT_FALSE(event.startsWith(never)) << event.toStdString() << "\n" << log.transcript();
    }
    // No event may hold either password in clear text.
    for (const QString &event : log.events)
        EXPECT_FALSE(event.contains(s("PASS pw")) || event.contains(s("PASS ppw"))) << "password leaked";
    // Even with retries, login is reported at most once.
    EXPECT_LE(log.count(s("LoggedIn")), 1);
    if (c.check)
        c.check(client.ftp);
}

INSTANTIATE_TEST_SUITE_P(Scripted, LoginTable, testing::ValuesIn(loginCases()),
                         [](const testing::TestParamInfo<LoginCase> &info) { return std::string(info.param.name); });

// --- Connection faults that need timing -------------------------------------

TEST(FtpSession, RefusedConnectionIsReportedAtOnceAndNotRetried)
{
    // Listening and closing again yields a loopback port with no listener, so the connect is
    // refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    TMFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetServer(s("127.0.0.1"));
    ftp.SetPort(closedPort);
    // Retries and a long connect time-out are set so the checks show that a refusal bypasses both:
    // the error must come within 3 s, only once, and no retry follows.
    ftp.SetRetries(3);
    ftp.SetRetryInterval(0);
    ftp.SetTimeOutConnect(30);
    QElapsedTimer clock;
    clock.start();
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return !log.errors().isEmpty(); }, 5000)) << log.transcript();
    EXPECT_LT(clock.elapsed(), 3000);
    spinFor(200);
    EXPECT_EQ(log.errors(), QStringList{s("error 11 Connection Refused")});
    EXPECT_FALSE(log.has(s("info 18 Retrying...")));
    EXPECT_EQ(log.quitCount, 0);
    EXPECT_FALSE(ftp.FtpConnected());
}

TEST(FtpSession, NoServerAskedAndRefused)
{
    TMFtp ftp;
    FtpEventLog log(ftp);
    // The handler answers with blanks only, so Connect has no server to use and is refused with an
    // error, then ready.
    log.needInfo = [](TMFtpInfoNeeded, QString &value) { value = s("   "); };
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return log.readyCount == 1; }, 2000)) << log.transcript();
    EXPECT_TRUE(containsInOrder(log.events, {s("need 1"), s("error 18 "), s("ready")})) << log.transcript();
}

TEST(FtpSession, EmptyUserNameWithoutHandlerSendsBareUser)
{
    ScriptedFtpServer server;
    // No user name is set and no handler gives one, so USER goes out with nothing after the space.
    server.expect(s("USER ")).reply(s("530 no"));
    TMFtp ftp;
    ftp.SetServer(s("127.0.0.1"));
    ftp.SetPort(server.port());
    ftp.SetRetries(0);
    bool quit = false;
    ftp.OnFtpQuit = [&](TMFtp *) { quit = true; };
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return quit; }, 3000));
    EXPECT_EQ(server.commandTexts(), QStringList{s("USER ")});
}

TEST(FtpSession, AbortWhileLoggingInDropsTheConnection)
{
    ScriptedFtpServer server;
    // USER stays unanswered until release(), so the abort lands while login is still waiting.
    server.expect(s("USER bob")).hold();
    ScriptedClient client(server);
    client.ftp.SetRetries(3);
    client.ftp.Connect();
    ASSERT_TRUE(server.waitForCommands(1));
    // Aborting during login drops the connection even though three retries are allowed.
    client.ftp.Abort();
    ASSERT_TRUE(client.log.waitForQuit(3000)) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, {s("info 1 Disconnected"), s("Aborted"), s("quit"), s("ready")}))
        << client.log.transcript();
    EXPECT_FALSE(client.log.has(s("info 18 Retrying...")));
    // Lets the held reply go so the server can finish its script.
    server.release();
}

TEST(FtpSession, AbortDuringTheRetryPauseEndsIt)
{
    ScriptedFtpServer server;
    // A 530 starts the retry pause, set long so that only the abort can end it in time; only one
    // connection is ever made.
    server.expect(s("USER bob")).reply(s("530 no"));
    ScriptedClient client(server);
    client.ftp.SetRetries(2);
    client.ftp.SetRetryInterval(30);
    client.ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return client.log.has(s("info 18 Retrying...")); }, 3000));
    client.ftp.Abort();
    ASSERT_TRUE(client.log.waitForQuit(2000)) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, {s("Aborted"), s("info 1 Disconnected"), s("quit"), s("ready")}))
        << client.log.transcript();
    EXPECT_EQ(server.connections(), 1);
}

TEST(FtpSession, UnansweredConnectTimesOutWithoutRetryOrQuit)
{
    // A listener whose backlog is full: further connection attempts get no
    // answer at all, like a host that drops them.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Backlog 0 and no accept(): the four filler sockets below take up the queue, so the client's
    // connect gets no answer.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // Gives the fillers time to connect and fill the queue before the client tries.
    spinFor(300);

    TMFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetServer(s("127.0.0.1"));
    ftp.SetPort(port);
    ftp.SetRetries(0);
    // A one-second time-out with no retries: one timed-out error and nothing after it.
    ftp.SetTimeOutConnect(1);
    ftp.Connect();
    ASSERT_TRUE(waitUntil([&] { return !log.errors().isEmpty(); }, 5000)) << log.transcript();
    // Waits past another time-out so that a late connect or a retry would show up before the
    // checks.
    spinFor(1500);
    EXPECT_EQ(log.errors(), QStringList{s("error 7 Connection timed out")}) << log.transcript();
    EXPECT_EQ(log.quitCount, 0);
    EXPECT_FALSE(log.has(s("info 18 Retrying...")));
    // If the connection went through after the time-out, the client must not go on with it.
    EXPECT_FALSE(log.has(s("info 0 127.0.0.1"))) << "a late connect must not go on";
    ::close(fd);
}

// --- Remote file commands -----------------------------------------------------

struct CommandCase
{
    // One command row: script adds the replies after login, start begins the operation, completion
    // names the event to wait for, succeeded is what Succeeded() must read afterwards, and
    // commands lists everything sent after login.
    const char *name;
    std::function<void(ScriptedFtpServer &)> script;   // after login
    std::function<void(TMFtp &)> start;
    const char *completion;
    bool succeeded;
    QStringList commands;                              // after login
    QStringList events;
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

std::vector<CommandCase> commandCases()
{
    return {
        {"MakeDirectory", [](ScriptedFtpServer &server) { server.expect(s("MKD /a")).reply(s("257 \"/a\" created")); },
         [](TMFtp &ftp) { ftp.MakeDirectory(s("/a")); }, "DirectoryCreated", true, {s("MKD /a")},
         {s("busy"), s("ready"), s("DirectoryCreated")}},
        {"MakeDirectoryRefused", [](ScriptedFtpServer &server) { server.expect(s("MKD /a")).reply(s("550 exists")); },
         [](TMFtp &ftp) { ftp.MakeDirectory(s("/a")); }, "DirectoryCreated", false, {s("MKD /a")},
         {s("info 15 Access denied or file not found"), s("ready"), s("DirectoryCreated")}},
        {"DeleteFile", [](ScriptedFtpServer &server) { server.expect(s("DELE /f")).reply(s("250 gone")); },
         [](TMFtp &ftp) { ftp.DeleteFile(s("/f")); }, "FileDeleted", true, {s("DELE /f")}, {s("FileDeleted")}},
        {"RemoveDirectory", [](ScriptedFtpServer &server) { server.expect(s("RMD /d")).reply(s("250 gone")); },
         [](TMFtp &ftp) { ftp.RemoveDirectory(s("/d")); }, "DirectoryDeleted", true, {s("RMD /d")},
         {s("DirectoryDeleted")}},
        {"RemoveDirectoryFallsBackToRecursive",
         [](ScriptedFtpServer &server) {
             // A 550 to plain RMD makes the client try the recursive form once.
             server.expect(s("RMD /d")).reply(s("550 not empty"));
             server.expect(s("RMD -r /d")).reply(s("250 gone"));
         },
         [](TMFtp &ftp) { ftp.RemoveDirectory(s("/d")); }, "DirectoryDeleted", true, {s("RMD /d"), s("RMD -r /d")},
         {s("DirectoryDeleted")}},
        {"RecursiveRemoveRefusedIsNotTriedAgain",
         [](ScriptedFtpServer &server) {
             // The recursive form is refused with 501; the later RMD /e then gets no RMD -r, so a
             // refused recursive form is not tried again.
             server.expect(s("RMD /d")).reply(s("550 not empty"));
             server.expect(s("RMD -r /d")).reply(s("501 what"));
             server.expect(s("RMD /e")).reply(s("550 not empty"));
         },
         [](TMFtp &ftp) {
             // The handler clears itself and starts the second removal, so it runs once; the row
             // waits for the second ready instead of a completion event.
             ftp.OnDirectoryDeleted = [](TMFtp *sender) {
                 sender->OnDirectoryDeleted = nullptr;
                 sender->RemoveDirectory(s("/e"));
             };
             ftp.RemoveDirectory(s("/d"));
         },
         "ready", false, {s("RMD /d"), s("RMD -r /d"), s("RMD /e")},
         {s("info 15 Access denied or file not found"), s("ready"), s("busy"),
          s("info 15 Access denied or file not found"), s("ready")}},
        {"Rename",
         [](ScriptedFtpServer &server) {
             // RNFR must get 350 before RNTO is sent.
             server.expect(s("RNFR /a")).reply(s("350 ready"));
             server.expect(s("RNTO /b")).reply(s("250 done"));
         },
         [](TMFtp &ftp) { ftp.Rename(s("/a"), s("/b")); }, "FileRenamed", true, {s("RNFR /a"), s("RNTO /b")},
         {s("FileRenamed")}},
        {"RenameRefusedAtRnfr", [](ScriptedFtpServer &server) { server.expect(s("RNFR /a")).reply(s("550 no")); },
         [](TMFtp &ftp) { ftp.Rename(s("/a"), s("/b")); }, "FileRenamed", false, {s("RNFR /a")},
         {s("info 15 Access denied or file not found"), s("FileRenamed")}},
        {"LineBreakInNameSendsNothing", [](ScriptedFtpServer &) {},
         [](TMFtp &ftp) { ftp.MakeDirectory(s("/a\r\nDELE /important")); }, "DirectoryCreated", false, {},
         {s("busy"), s("error 23 Invalid name: it contains CR, LF or NUL"), s("ready"), s("DirectoryCreated")}},
        {"NulInRenameTargetSendsNothing", [](ScriptedFtpServer &) {},
         [](TMFtp &ftp) { ftp.Rename(s("/a"), QStringLiteral("/b") + QChar(0) + s("x")); }, "FileRenamed", false, {},
         {s("error 23 Invalid name: it contains CR, LF or NUL"), s("FileRenamed")}},
    };
}

class CommandTable : public testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandTable, SendsExactlyTheseCommands)
{
    const CommandCase &c = GetParam();
    ScriptedFtpServer server;
    scriptLogin(server);
    c.script(server);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    client.log.clear();
    c.start(client.ftp);
    // The chained-removal row names "ready" and needs two of them, one for each removal.
    if (QLatin1String(c.completion) == QLatin1String("ready"))
        ASSERT_TRUE(waitUntil([&] { return client.log.readyCount >= 2; }, 3000)) << client.log.transcript();
    else
        ASSERT_TRUE(client.log.waitFor(s(c.completion), 3000)) << client.log.transcript();
    spinFor(50);
    // Slices off the six login commands.
    EXPECT_EQ(server.commandTexts().mid(loginCommands().size()), c.commands) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, c.events)) << client.log.transcript();
    EXPECT_EQ(client.ftp.Succeeded(), c.succeeded);
    EXPECT_FALSE(client.ftp.Busy());
    // A refused or rejected command still leaves the session logged in.
    EXPECT_TRUE(client.ftp.LoggedIn()) << "a refused command keeps the session";
}

INSTANTIATE_TEST_SUITE_P(Scripted, CommandTable, testing::ValuesIn(commandCases()),
                         [](const testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

TEST(FtpSession, SecondOperationWhileBusyIsRefused)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("MKD /a")).reply(s("257 ok"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    client.log.clear();
    client.ftp.MakeDirectory(s("/a"));
    // Sent while the first MKD is still busy: it is refused with an info event and never reaches
    // the server.
    client.ftp.MakeDirectory(s("/b"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated")));
    spinFor(100);
    EXPECT_TRUE(client.log.has(s("info 5 The component is busy doing something")));
    EXPECT_EQ(client.log.count(s("DirectoryCreated")), 1);
    // Offset 6 skips login; only the first MKD went out.
    EXPECT_EQ(server.commandTexts().mid(6), QStringList{s("MKD /a")});
}

TEST(FtpSession, CompletionComesAfterTheCallerReturned)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("DELE /x")).reply(s("250 ok"));
    server.expect(s("DELE /y")).reply(s("250 ok"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    int depth = 0;
    int calls = 0;
    int nestedCompletions = 0;
    // depth tracks nesting: if the second DeleteFile completed inside this handler, the inner call
    // would see depth 2 and count a nested completion.
    client.ftp.OnFileDeleted = [&](TMFtp *sender) {
        ++depth;
        if (++calls == 1)
            sender->DeleteFile(s("/y")); // must not complete inside this handler
        nestedCompletions += depth > 1 ? 1 : 0;
        --depth;
    };
    client.ftp.DeleteFile(s("/x"));
    // Waits until the second DELE reached the server, then spins so its completion can run.
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().contains(s("DELE /y")); }, 3000));
    spinFor(200);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(nestedCompletions, 0);
    EXPECT_FALSE(client.ftp.Busy());
}

TEST(FtpSession, RenameToTheSameNameDoesNothing)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    client.log.clear();
    // Same source and target: nothing is sent, no event is raised and the client does not turn
    // busy; the server saw only the six login commands.
    client.ftp.Rename(s("/a"), s("/a"));
    spinFor(200);
    EXPECT_TRUE(client.log.events.isEmpty()) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Busy());
    EXPECT_EQ(server.commandTexts().size(), 6);
}

TEST(FtpSession, OperationWithoutConnectionIsRefused)
{
    TMFtp ftp;
    FtpEventLog log(ftp);
    // Without a connection, the call is refused at once with one info event and sends nothing.
    ftp.DeleteFile(s("/x"));
    spinFor(50);
    EXPECT_EQ(log.events, QStringList{s("info 1 Not connected to the server")});
    EXPECT_FALSE(ftp.Succeeded());
}

TEST(FtpSession, QuitEndsTheSession)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    // QUIT answered with 221 ends the session with a disconnect, quit and ready, but no error.
    server.expect(s("QUIT")).reply(s("221 bye"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    client.log.clear();
    client.ftp.Quit();
    ASSERT_TRUE(client.log.waitForQuit(3000)) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, {s("busy"), s("command QUIT"), s("info 1 Disconnected"), s("quit"), s("ready")}))
        << client.log.transcript();
    EXPECT_TRUE(client.log.errors().isEmpty());
    EXPECT_FALSE(client.ftp.LoggedIn());
    EXPECT_FALSE(client.ftp.Busy());
}

TEST(FtpSession, ServerHangingUpRunsTheLostConnectionSequence)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    // The server closes the control connection instead of answering MKD.
    server.expect(s("MKD /a")).closeControl();
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    client.log.clear();
    client.ftp.MakeDirectory(s("/a"));
    ASSERT_TRUE(client.log.waitForQuit(3000)) << client.log.transcript();
    EXPECT_TRUE(containsInOrder(client.log.events, {s("info 1 Disconnected"), s("quit"), s("ready")}));
    EXPECT_FALSE(client.log.has(s("DirectoryCreated"))) << "a lost connection drops the pending completion";
    EXPECT_FALSE(client.ftp.LoggedIn());
}

// --- Keep-alive ---------------------------------------------------------------

TEST(FtpSession, KeepAliveNoopWhileIdleOnly)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    // The first NOOP gets 200, so keep-alive stays on.
    server.expect(s("NOOP")).reply(s("200 ok"));
    // The reply to MKD comes after 2.5 s, more than two one-second keep-alive intervals, and no
    // NOOP may go out meanwhile.
    server.expect(s("MKD /slow")).delay(2500).reply(s("257 ok"));
    // The second NOOP gets a 50x reply, which switches keep-alive off.
    server.expect(s("NOOP")).reply(s("502 not here"));
    ScriptedClient client(server);
    client.ftp.SetNoopInterval(1);
    client.ftp.SetTimeOutConnect(5); // the slow MKD must not count as a silent server
    ASSERT_TRUE(client.login());
    // The first NOOP comes after about a second of idle time after login.
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().count(s("NOOP")) == 1; }, 2500));
    // Waits for the NOOP exchange to end, since MakeDirectory while busy would be refused.
    ASSERT_TRUE(waitUntil([&] { return !client.ftp.Busy(); }, 1000));
    client.ftp.MakeDirectory(s("/slow"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 5000));
    // Nothing went out while MKD ran.
    EXPECT_EQ(server.commandTexts().mid(6, 2), (QStringList{s("NOOP"), s("MKD /slow")}));
    // The second NOOP comes once the client is idle again after the slow MKD.
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().count(s("NOOP")) == 2; }, 2500));
    // "50x" switched keep-alive off for this connection.
    spinFor(2500);
    EXPECT_EQ(server.commandTexts().count(s("NOOP")), 2);
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(QLatin1Char('|')).toStdString();
}

// --- State trace --------------------------------------------------------------

TEST(FtpSession, TheStateTraceNamesEveryChange)
{
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("MKD /a")).reply(s("550 exists"));
    server.expect(s("RNFR /a")).reply(s("350 go on"));
    server.expect(s("RNTO /b")).reply(s("250 renamed"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login());
    // Login walks one state per command, starting from the greeting and ending back in Idle: eight
    // changes for six commands.
    EXPECT_EQ(client.log.states,
              (QStringList{s("Idle -> Greeting"), s("Greeting -> User"), s("User -> Pass"), s("Pass -> Syst"),
                           s("Syst -> RestProbe"), s("RestProbe -> RestReset"), s("RestReset -> Pwd"),
                           s("Pwd -> Idle")}));
    client.log.clear();
    client.ftp.MakeDirectory(s("/a"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated")));
    client.ftp.Rename(s("/a"), s("/b"));
    ASSERT_TRUE(client.log.waitFor(s("FileRenamed")));
    // A refused MKD still goes back to Idle through SimpleCommand; a rename passes through its two
    // steps.
    EXPECT_EQ(client.log.states,
              (QStringList{s("Idle -> SimpleCommand"), s("SimpleCommand -> Idle"), s("Idle -> RenameFrom"),
                           s("RenameFrom -> RenameTo"), s("RenameTo -> Idle")}));
}

TEST(FtpState, EveryStateHasItsOwnName)
{
    QStringList names;
    // Probes numbers 0 to 999: unnamed ones come back as "State" plus the number, so only named
    // states are collected.
    for (int number = 0; number < 1000; ++number) {
        const QString name = FtpStateName(FtpState(number));
        if (!name.startsWith(s("State")))
            names << name;
    }
    // Exactly 52 named states; removeDuplicates returns how many it removed, so 0 means each name
    // is different.
    EXPECT_EQ(names.size(), 52);
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(FtpStateName(FtpState::Stor), s("Stor"));
    // 4 has no name, so it gets the fallback form.
    EXPECT_EQ(FtpStateName(FtpState(4)), s("State4"));
    EXPECT_EQ(FtpStateGroupOf(FtpState::Idle), FtpStateGroup::None);
    EXPECT_EQ(FtpStateGroupOf(FtpState::Pasv), FtpStateGroup::Passive);
}

TEST(FtpState, GroupOfStatesAndOfNumbersThatAreNone)
{
    using G = FtpStateGroup;
    // Named states map to their group, while unnamed numbers, negative or far out of range, map to
    // None.
    const std::pair<FtpState, FtpStateGroup> cases[] = {
        {FtpState::Greeting, G::Login},     {FtpState::ProxySite, G::Login},
        {FtpState::Prot, G::Login},         {FtpState::ListCwd, G::Listing},
        {FtpState::ListCwdBack, G::Listing}, {FtpState::Epsv, G::Passive},
        {FtpState::DownloadRest, G::Download}, {FtpState::Retr, G::Download},
        {FtpState::Stor, G::Upload},        {FtpState::UploadRest, G::Upload},
        {FtpState::KeepAliveNoop, G::Command}, {FtpState::RemoveDirectoryRecursive, G::Command},
        {FtpState(4), G::None},             {FtpState(-1), G::None},
        {FtpState(913), G::None},           {FtpState(1 << 20), G::None},
    };
    for (const auto &[state, group] : cases)
        EXPECT_EQ(FtpStateGroupOf(state), group) << int(state);
    // A number without a name belongs to no group.
    for (int number = -2; number < 1000; ++number) {
        // Starts at -2, so negative numbers are checked as well.
        if (FtpStateName(FtpState(number)).startsWith(s("State"))) {
            EXPECT_EQ(FtpStateGroupOf(FtpState(number)), G::None) << number;
        }
    }
}

} // namespace
