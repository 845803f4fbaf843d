// TLS and the extensions against servers that refuse, lie or change:
// AUTH TLS refused (never a plain fallback), garbage in the handshake,
// certificates for another name, expired or self-signed (refused, trusted by
// fingerprint, then a changed one refused), a proxy scheme with TLS, FEAT
// and EPSV answers of every kind, and a capture of the control connection
// that must never show the password.

#include "ftp/tm_ftp.h"

#include "ftp_event_log.h"
#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/real_ftp_server.h"
#include "support/scripted_ftp_server.h"
#include "support/test_certificate.h"
#include "support/wait_until.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// --- Scripted: what goes on the wire ------------------------------------------

TEST(TlsScripted, ServerRefusingAuthTlsEndsTheAttemptWithoutPlainFallback)
{
    ScriptedFtpServer server;
    server.expect(s("AUTH TLS")).reply(s("500 AUTH not understood"));
    ScriptedClient client(server);
    client.ftp.SetTlsMode(tlsExplicit);
    client.ftp.SetRetries(3); // a refusal is no reason to try again
    client.ftp.Connect();
    // Waits up to 5000 ms for the first error event; on a time-out the transcript is printed so a
    // hang shows what was exchanged.
    ASSERT_TRUE(waitUntil([&] { return !client.log.errors().isEmpty(); }, 5000)) << client.log.transcript();
    // The extra 300 ms gives any further attempt time to reach the server before the counts are
    // taken: with retries at 3, a second connection or a USER would show up below if the refusal
    // were treated as retryable.
    spinFor(300);
    EXPECT_EQ(client.ftp.LastErrorCode(), ftpeTlsRefused);
    EXPECT_EQ(client.ftp.ErrorText(), s("500 AUTH not understood"));
    EXPECT_EQ(server.commandTexts(), QStringList{s("AUTH TLS")}) << "nothing after the refusal, USER least of all";
    // A single connection shows the retry count was not spent on the refusal.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(client.ftp.LoggedIn());
}

TEST(TlsScripted, GarbageOrAHangUpDuringTheHandshakeFailsTheAttempt)
{
    // Plain text shaped like an FTP reply, followed by raw bytes and more text; the client must
    // reject it as a handshake.
    const QByteArray garbage = "220 this is no TLS record at all\r\n\x16\x03\x01\x00\x05hello";
    // Both ways of breaking the handshake run the same checks: false sends the garbage, true
    // closes the control connection.
    for (const bool hangUp : {false, true}) {
        ScriptedFtpServer server;
        // The step is kept as row so the break can be chained after the 234 reply, 50 ms after it.
        auto &row = server.expect(s("AUTH TLS")).reply(s("234 Proceed"));
        if (hangUp)
            row.delay(50).closeControl();
        else
            row.delay(50).raw(garbage);
        ScriptedClient client(server);
        client.ftp.SetTlsMode(tlsExplicit);
        client.ftp.Connect();
        ASSERT_TRUE(waitUntil([&] { return !client.log.errors().isEmpty(); }, 5000)) << client.log.transcript();
        spinFor(200);
        EXPECT_EQ(client.ftp.LastErrorCode(), ftpeTlsFailed) << hangUp << client.log.transcript();
        EXPECT_EQ(server.commandTexts(), QStringList{s("AUTH TLS")}) << hangUp;
        EXPECT_FALSE(client.ftp.LoggedIn());
        // Busy false shows the failed handshake leaves the client idle instead of waiting on it.
        EXPECT_FALSE(client.ftp.Busy());
    }
}

TEST(TlsScripted, ProxySchemesAreRefusedWithTls)
{
    // Nothing is scripted, so any command reaching this server would be unexpected.
    ScriptedFtpServer server;
    ScriptedClient client(server);
    client.ftp.SetTlsMode(tlsExplicit);
    client.ftp.SetProxyType(proxySite);
    client.ftp.SetProxyServer(s("127.0.0.1"));
    client.ftp.SetProxyPort(server.port());
    client.ftp.Connect();
    // The failure is reported through a single ready event, with no connection made.
    ASSERT_TRUE(waitUntil([&] { return client.log.readyCount == 1; }, 3000)) << client.log.transcript();
    EXPECT_EQ(client.ftp.LastErrorCode(), ftpeTlsFailed);
    EXPECT_TRUE(client.ftp.ErrorText().contains(s("proxy"))) << client.ftp.ErrorText().toStdString();
    spinFor(100);
    // Zero connections: TLS with a site proxy is refused before any socket reaches the proxy
    // address, which here is the scripted server's own port.
    EXPECT_EQ(server.connections(), 0);
}

// --- Scripted: FEAT, OPTS UTF8, EPSV and its fallback ---------------------------

void scriptFeatLogin(ScriptedFtpServer &server, const QString &featReply, bool utf8)
{
    // Queues the login in the order the client is expected to send it: USER, PASS, then FEAT, then
    // OPTS UTF8 ON only when utf8 is true, SYST, REST 100 and REST 0, and PWD.
    server.expect(s("USER bob")).reply(s("331 Password required"));
    server.expect(s("PASS pw")).reply(s("230 Logged in"));
    server.expect(s("FEAT")).reply(featReply);
    if (utf8)
        server.expect(s("OPTS UTF8 ON")).reply(s("200 Always in UTF8 mode."));
    server.expect(s("SYST")).reply(s("215 UNIX Type: L8"));
    // REST 100 followed by REST 0 is part of the scripted login, and both are answered with 350.
    server.expect(s("REST 100")).reply(s("350 Restarting at 100"));
    server.expect(s("REST 0")).reply(s("350 Restarting at 0"));
    server.expect(s("PWD")).reply(s("257 \"/home/bob\" is current"));
}

TEST(FeatScripted, FeatOnceThenUtf8AndEpsvWithPasvAfterARefusal)
{
    ScriptedFtpServer server;
    // The FEAT reply lists UTF8, EPSV and MDTM, which is why utf8 is true and OPTS UTF8 ON is
    // scripted.
    scriptFeatLogin(server, s("211-Features:\n UTF8\n EPSV\n MDTM\n211 End"), true);
    // always answers every TYPE, however many the two listings send.
    server.always(s("TYPE")).reply(s("200 ok"));
    // Listed but refused: PASV, and no EPSV for the rest of the session.
    server.expect(s("EPSV")).reply(s("500 EPSV not allowed here"));
    // First listing: EPSV is refused, then PASV is used. Second listing: only PASV is scripted, so
    // a second EPSV would land in unexpected().
    server.expect(s("PASV")).pasv();
    server.expectPrefix(s("LIST")).reply(s("150 here")).dataSend(kListing).reply(s("226 done"));
    server.expect(s("PASV")).pasv();
    server.expectPrefix(s("LIST")).reply(s("150 here")).dataSend(kListing).reply(s("226 done"));
    ScriptedClient client(server);
    client.ftp.SetAskFeatures(true);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Features().Utf8);
    EXPECT_TRUE(client.ftp.Features().Epsv);
    EXPECT_TRUE(client.ftp.Features().Mdtm);
    for (int i = 0; i < 2; ++i) {
        client.ftp.List();
        ASSERT_TRUE(client.log.waitFor(s("ListingDone"), 5000, i + 1)) << client.log.transcript();
        EXPECT_TRUE(client.ftp.Succeeded());
        EXPECT_EQ(client.ftp.Files(), (QStringList{s("my file.txt"), s("link.txt")}));
    }
    // FEAT once at login and EPSV once in the whole session, even though FEAT listed EPSV.
    EXPECT_EQ(server.commandTexts().count(s("FEAT")), 1);
    EXPECT_EQ(server.commandTexts().count(s("EPSV")), 1);
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(u'\n').toStdString();
}

TEST(FeatScripted, EpsvRepliesAreCheckedAndARefusedFeatMeansPasv)
{
    // One row per FEAT reply and EPSV reply; ok says whether the listing must succeed.
    struct Case
    {
        const char *feat;
        const char *epsvReply; // nullptr: EPSV must not be sent
        bool ok;
    };
    // The '!' row shows another delimiter is accepted when used throughout; 70000 is refused
    // because it exceeds the highest TCP port, 65535.
    const Case cases[] = {
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode (|||{port}|)", true},
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode (!!!{port}!)", true},
        // A network address, a bad port, mixed delimiters: refused, never followed.
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode (|1|10.0.0.1|{port}|)", false},
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode (|||70000|)", false},
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode (||!{port}|)", false},
        {"211-Features:\n EPSV\n211 End", "229 Entering Extended Passive Mode", false},
        // FEAT refused, or EPSV not listed: PASV as always.
        {"500 FEAT not understood", nullptr, true},
        {"211-Features:\n MDTM\n SIZE\n211 End", nullptr, true},
    };
    for (const Case &c : cases) {
        ScriptedFtpServer server;
        scriptFeatLogin(server, s(c.feat), false);
        server.always(s("TYPE")).reply(s("200 ok"));
        // With an EPSV reply only EPSV is scripted; without one only PASV is, so an EPSV would be
        // unexpected.
        if (c.epsvReply)
            server.expect(s("EPSV")).pasv(s(c.epsvReply));
        else
            server.expect(s("PASV")).pasv();
        // LIST is scripted only for accepted replies; after a refused 229 the client must not go
        // on to list.
        if (c.ok)
            server.expectPrefix(s("LIST")).reply(s("150 here")).dataSend(kListing).reply(s("226 done"));
        ScriptedClient client(server);
        client.ftp.SetAskFeatures(true);
        ASSERT_TRUE(client.login()) << c.feat << client.log.transcript();
        client.ftp.List();
        if (c.ok) {
            ASSERT_TRUE(client.log.waitFor(s("ListingDone"), 5000)) << c.feat << client.log.transcript();
            EXPECT_TRUE(client.ftp.Succeeded()) << c.feat;
            EXPECT_EQ(client.ftp.Files().size(), 2) << c.epsvReply;
        } else {
            // A refused reply ends in an error, not in ListingDone, so the test waits for the
            // error instead.
            ASSERT_TRUE(waitUntil([&] { return !client.log.errors().isEmpty(); }, 5000)) << c.epsvReply;
            EXPECT_EQ(client.ftp.LastErrorCode(), ftpeUnexpectedReply) << c.epsvReply;
            spinFor(100);
            // Zero data connections: the client never dialed anything taken from a refused 229
            // reply.
            EXPECT_EQ(server.dataConnections(), 0) << c.epsvReply;
        }
        // EPSV is on the wire exactly when the row gave an EPSV reply; with FEAT refused or EPSV
        // not listed, the client goes straight to PASV.
        EXPECT_EQ(server.commandTexts().contains(s("EPSV")), c.epsvReply != nullptr) << c.feat;
    }
}

TEST(FeatScripted, APlainSessionSendsNoFeat)
{
    ScriptedFtpServer server;
    // Without SetAskFeatures the login must match the plain command list exactly, with no FEAT
    // among it.
    scriptLogin(server);
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    EXPECT_EQ(server.commandTexts(), loginCommands());
    EXPECT_FALSE(client.ftp.Features().Known);
}

TEST(FeatParsing, FeatureListsAndOddLines)
{
    // The input mixes lower case (" utf8"), a keyword without the leading space ("EPSV"), keywords
    // with arguments and a repeated EPSV.
    const TMFtpFeatures f = ParseFeatReply({s("211-Extensions supported:"), s(" utf8"), s("EPSV"),
                                            s(" REST STREAM"), s(" MLST type*;size*;"), s(" EPSV"),
                                            s("211 END")});
    EXPECT_TRUE(f.Known);
    EXPECT_TRUE(f.Utf8);
    EXPECT_TRUE(f.Epsv);
    EXPECT_TRUE(f.Rest);
    EXPECT_TRUE(f.Mlsd);
    EXPECT_FALSE(f.Eprt);
    // Keywords come out upper-cased and cut at the first space, in order of first appearance, with
    // the second EPSV dropped; MLST sets Mlsd.
    EXPECT_EQ(f.Keywords, (QStringList{s("UTF8"), s("EPSV"), s("REST"), s("MLST")}));
    EXPECT_FALSE(ParseFeatReply({s("500 unknown")}).Known);
    EXPECT_FALSE(ParseFeatReply({}).Known);
    EXPECT_TRUE(ParseFeatReply({s("211 no features")}).Known);
    // EPRT arguments use family 2 for an IPv6 address and 1 for IPv4, each field closed by '|'.
    EXPECT_EQ(EprtArgument(s("::1"), 2121), s("|2|::1|2121|"));
    EXPECT_EQ(EprtArgument(s("127.0.0.1"), 21), s("|1|127.0.0.1|21|"));
}

// --- Real servers: certificates ------------------------------------------------------

TestCertificates &authority()
{
    return TestCertificates::Trusted();
}

// One certificate problem per case, each run through the whole trust sequence below.
struct CertCase
{
    const char *name;
    const char *certName;
    TestCertificates::Kind kind;
    // fromDays and toDays give the validity window as make takes them; Expired runs from -30 to
    // -1, so it ended before the test runs.
    int fromDays;
    int toDays;
    const char *problem; // part of OpenSSL's words for it
};

const CertCase kCertCases[] = {
    {"OtherName", "other.example", TestCertificates::Kind::SignedByAuthority, -1, 30, "mismatch"},
    {"Expired", "127.0.0.1", TestCertificates::Kind::SignedByAuthority, -30, -1, "expired"},
    {"SelfSigned", "127.0.0.1", TestCertificates::Kind::SelfSigned, -1, 30, "self-signed"},
};

class CertificateTrust : public testing::TestWithParam<CertCase>
{
protected:
    void SetUp() override
    {
        // Skipped where vsftpd cannot run; authority() is touched before any test body makes
        // certificates.
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
        authority();
    }

    std::unique_ptr<RealFtpServer> start(const TestCertificates::Pair &cert)
    {
        RealFtpServerOptions options;
        options.tls = 1;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        auto server = std::make_unique<RealFtpServer>(FtpServerKind::Vsftpd, options);
        // EXPECT, not ASSERT, because this helper returns a value; callers check ok() again with
        // ASSERT.
        EXPECT_TRUE(server->ok()) << server->error().toStdString();
        return server;
    }

    void aim(TMFtp &ftp, const RealFtpServer &server)
    {
        ftp.SetServer(server.host());
        ftp.SetPort(server.port());
        ftp.SetTlsMode(tlsExplicit);
        ftp.SetUsername(RealFtpServer::User());
        ftp.SetPassword(RealFtpServer::Password());
        ftp.SetPassive(true);
        // No retries, so a refusal ends after one attempt, and connecting may take at most ten
        // seconds.
        ftp.SetRetries(0);
        ftp.SetTimeOutConnect(10);
        ftp.SetCache(false);
    }

    // Runs a connect to its end: true when logged in.
    bool connect(TMFtp &ftp, FtpEventLog &log)
    {
        ftp.Connect();
        // Waits up to 15000 ms for either outcome; only a LoggedIn event counts as success, so a
        // time-out also returns false.
        waitUntil([&] { return log.has(s("LoggedIn")) || !log.errors().isEmpty(); }, 15000);
        return log.has(s("LoggedIn"));
    }
};

TEST_P(CertificateTrust, RefusedThenTrustedByFingerprintThenAChangeIsRefused)
{
    const CertCase &c = GetParam();
    const auto cert = authority().make(s(c.name), s(c.certName), c.kind, c.fromDays, c.toDays);
    auto server = start(cert);
    ASSERT_TRUE(server->ok());

    // No one to ask: refused, with what the user needs to decide.
    {
        TMFtp ftp;
        FtpEventLog log{ftp};
        aim(ftp, *server);
        EXPECT_FALSE(connect(ftp, log)) << log.transcript();
        EXPECT_EQ(ftp.LastErrorCode(), ftpeCertificateRefused) << log.transcript();
        // The refused certificate is still reported: its fingerprint, unverified, and a problem
        // text matched against part of OpenSSL's message.
        EXPECT_EQ(ftp.ServerCertificate().Fingerprint, cert.fingerprint);
        EXPECT_FALSE(ftp.ServerCertificate().Verified);
        EXPECT_TRUE(ftp.ServerCertificate().Problem.contains(s(c.problem))) << ftp.ServerCertificate().Problem.toStdString();
        EXPECT_TRUE(ftp.ErrorText().contains(cert.fingerprint)) << ftp.ErrorText().toStdString();
        // Only AUTH TLS was sent, so the credentials never went out before the certificate was
        // decided.
        EXPECT_EQ(log.commands, QStringList{s("AUTH TLS")}) << "no USER, no PASS";
    }
    // Asked, and refused by the user later, from the event loop.
    {
        TMFtp ftp;
        FtpEventLog log{ftp};
        aim(ftp, *server);
        TMFtpCertificate asked;
        // The handler only records the question and answers 100 ms later from the event loop, with
        // sender as the timer's context, so the connect must wait for AnswerCertificate instead of
        // needing an answer inside the callback.
        ftp.OnCertificateQuestion = [&](TMFtp *sender, const TMFtpCertificate &certificate) {
            asked = certificate;
            QTimer::singleShot(100, sender, [sender] { sender->AnswerCertificate(false); });
        };
        EXPECT_FALSE(connect(ftp, log)) << log.transcript();
        EXPECT_EQ(asked.Fingerprint, cert.fingerprint);
        EXPECT_TRUE(asked.Subject.contains(s(c.certName))) << asked.Subject.toStdString();
        EXPECT_TRUE(asked.NotAfter.isValid());
        EXPECT_EQ(ftp.LastErrorCode(), ftpeCertificateRefused);
        EXPECT_EQ(log.commands, QStringList{s("AUTH TLS")});
    }
    // Asked and trusted: the login goes on and the fingerprint is the trusted one.
    {
        TMFtp ftp;
        FtpEventLog log{ftp};
        aim(ftp, *server);
        ftp.OnCertificateQuestion = [&](TMFtp *sender, const TMFtpCertificate &) {
            QTimer::singleShot(100, sender, [sender] { sender->AnswerCertificate(true); });
        };
        EXPECT_TRUE(connect(ftp, log)) << log.transcript();
        // Trusting in answer to the question stores that certificate's fingerprint on the client.
        EXPECT_EQ(ftp.TrustedFingerprint(), cert.fingerprint);
    }
    // Trusted by fingerprint (as the site file keeps it): no question.
    {
        TMFtp ftp;
        FtpEventLog log{ftp};
        aim(ftp, *server);
        // Given lower-case and without colons, as kept in the site file, and it must still match
        // cert.fingerprint.
        ftp.SetTrustedFingerprint(cert.fingerprint.toLower().remove(u':'));
        int questions = 0;
        ftp.OnCertificateQuestion = [&](TMFtp *, const TMFtpCertificate &) { ++questions; };
        EXPECT_TRUE(connect(ftp, log)) << log.transcript();
        EXPECT_EQ(questions, 0);
        // The file is written after login so the listing has an entry to check.
        ASSERT_TRUE(server->writeFile(s("a.txt"), "abc"));
        ftp.List();
        ASSERT_TRUE(log.waitFor(s("ListingDone"), 10000)) << log.transcript();
        EXPECT_TRUE(ftp.Files().contains(s("a.txt")));
    }
    // The server's certificate changes: refused without a question, even
    // when the new one would verify.
    server.reset();
    const auto changed = authority().make(s(c.name) + s("-changed"), s("127.0.0.1"));
    server = start(changed);
    ASSERT_TRUE(server->ok());
    {
        TMFtp ftp;
        FtpEventLog log{ftp};
        aim(ftp, *server);
        // The old fingerprint is kept in the form cert.fingerprint has, and the new certificate's
        // differs from it.
        ftp.SetTrustedFingerprint(cert.fingerprint);
        int questions = 0;
        ftp.OnCertificateQuestion = [&](TMFtp *, const TMFtpCertificate &) { ++questions; };
        EXPECT_FALSE(connect(ftp, log)) << log.transcript();
        EXPECT_EQ(questions, 0);
        EXPECT_EQ(ftp.LastErrorCode(), ftpeCertificateRefused);
        EXPECT_EQ(ftp.ServerCertificate().Fingerprint, changed.fingerprint);
        EXPECT_TRUE(ftp.ErrorText().contains(s("attack"))) << ftp.ErrorText().toStdString();
        EXPECT_EQ(log.commands, QStringList{s("AUTH TLS")});
    }
}

// Each case's name becomes the test name, as in
// Certificates/CertificateTrust.RefusedThenTrustedByFingerprintThenAChangeIsRefused/Expired.
INSTANTIATE_TEST_SUITE_P(Certificates, CertificateTrust, testing::ValuesIn(kCertCases),
                         [](const testing::TestParamInfo<CertCase> &info) { return std::string(info.param.name); });

// --- Real servers: a data connection that does not resume the session -------------

TEST(TlsDataConnection, NotResumedIsTakenOnlyFromTheSameServerCertificate)
{
    const auto control = authority().make(s("control"), s("127.0.0.1"));
    const auto other = authority().make(s("other-data"), s("127.0.0.1"));
    // true: the data connection presents the control certificate; false: it presents the other
    // one.
    for (const bool sameCertificate : {true, false}) {
        RealFtpServerOptions options;
        options.tls = 1;
        options.certFile = control.certFile;
        options.keyFile = control.keyFile;
        options.dataCertFile = sameCertificate ? control.certFile : other.certFile;
        options.dataKeyFile = sameCertificate ? control.keyFile : other.keyFile;
        RealFtpServer server(FtpServerKind::Pyftpdlib, options);
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        ASSERT_TRUE(server.writeFile(s("a.txt"), "abc"));
        TMFtp ftp;
        FtpEventLog log{ftp};
        ftp.SetServer(server.host());
        ftp.SetPort(server.port());
        ftp.SetTlsMode(tlsExplicit);
        ftp.SetUsername(RealFtpServer::User());
        ftp.SetPassword(RealFtpServer::Password());
        ftp.SetPassive(true);
        ftp.SetRetries(0);
        ftp.SetCache(false);
        ftp.Connect();
        ASSERT_TRUE(log.waitFor(s("LoggedIn"), 15000)) << log.transcript();
        ftp.List();
        ASSERT_TRUE(waitUntil([&] { return log.has(s("ListingDone")) || !log.errors().isEmpty(); }, 15000))
            << log.transcript();
        if (sameCertificate) {
            EXPECT_TRUE(ftp.Succeeded()) << log.transcript();
            EXPECT_TRUE(ftp.Files().contains(s("a.txt"))) << log.transcript();
        } else {
            // With another data certificate the listing fails as a TLS error whose text names that
            // certificate's fingerprint, and no files are taken from it.
            EXPECT_EQ(ftp.LastErrorCode(), ftpeTlsFailed) << log.transcript();
            EXPECT_TRUE(ftp.ErrorText().contains(other.fingerprint)) << ftp.ErrorText().toStdString();
            EXPECT_TRUE(ftp.Files().isEmpty());
        }
    }
}

// --- Real server: keep-alive over TLS ------------------------------------------------

TEST(TlsSession, KeepAliveNoopsGoUnderTlsAndTheSessionStaysUsable)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    const auto cert = authority().make(s("keepalive"), s("127.0.0.1"));
    RealFtpServerOptions options;
    options.tls = 1;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    RealFtpServer server(FtpServerKind::Vsftpd, options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.writeFile(s("a.txt"), "abc"));
    TMFtp ftp;
    FtpEventLog log{ftp};
    ftp.SetServer(server.host());
    ftp.SetPort(server.port());
    ftp.SetTlsMode(tlsExplicit);
    ftp.SetUsername(RealFtpServer::User());
    ftp.SetPassword(RealFtpServer::Password());
    // Active mode here, unlike the other real-server tests.
    ftp.SetPassive(false);
    ftp.SetRetries(0);
    ftp.SetCache(false);
    ftp.SetTimeOutConnect(5);
    // A one-second keep-alive interval with a five-second connect time-out.
    ftp.SetNoopInterval(1);
    ftp.Connect();
    ASSERT_TRUE(log.waitFor(s("LoggedIn"), 15000)) << log.transcript();
    // At least two NOOPs must have gone out and the client must be idle again, within 10000 ms.
    ASSERT_TRUE(waitUntil([&] { return log.commands.count(s("NOOP")) >= 2 && !ftp.Busy(); }, 10000))
        << log.transcript();
    // Past the reply time-out with only keep-alives: nothing timed out.
    spinFor(1500);
    EXPECT_TRUE(log.errors().isEmpty()) << log.transcript();
    ftp.List();
    ASSERT_TRUE(log.waitFor(s("ListingDone"), 10000)) << log.transcript();
    EXPECT_TRUE(ftp.Succeeded());
    EXPECT_TRUE(ftp.Files().contains(s("a.txt")));
}

// --- The wire: the password never in clear -------------------------------------------

// Forwards one connection to a server and keeps what the client sent.
class CaptureRelay
{
public:
    // Listens on a free local port; on a connection it takes the accepted socket, opens a socket
    // to host and port, and passes bytes both ways, appending only the client's bytes to captured.
    CaptureRelay(const QString &host, quint16 port)
        : m_host(host)
        , m_port(port)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            m_client.reset(m_listener.nextPendingConnection());
            // nextPendingConnection returns a socket parented to the QTcpServer; clearing the
            // parent leaves the unique_ptr its only owner, so it is not deleted twice.
            m_client->setParent(nullptr);
            m_upstream = std::make_unique<QTcpSocket>();
            QObject::connect(m_upstream.get(), &QTcpSocket::readyRead,
                             [this] { m_client->write(m_upstream->readAll()); });
            QObject::connect(m_client.get(), &QTcpSocket::readyRead, [this] {
                const QByteArray bytes = m_client->readAll();
                captured += bytes;
                m_upstream->write(bytes);
            });
            // A hang-up on either side closes the other.
            QObject::connect(m_upstream.get(), &QTcpSocket::disconnected, [this] { m_client->disconnectFromHost(); });
            QObject::connect(m_client.get(), &QTcpSocket::disconnected, [this] { m_upstream->disconnectFromHost(); });
            m_upstream->connectToHost(m_host, m_port);
        });
    }
    // The port the listener took, which is the one the client must dial.
    quint16 port() const { return m_listener.serverPort(); }
    // Every byte the client sent, in order, including the TLS records after AUTH TLS.
    QByteArray captured;

private:
    QString m_host;
    quint16 m_port;
    QTcpServer m_listener;
    // Only the latest accepted connection is kept: reset replaces it, so the relay serves one
    // client.
    std::unique_ptr<QTcpSocket> m_client;
    std::unique_ptr<QTcpSocket> m_upstream;
};

TEST(TlsWire, ThePasswordNeverCrossesInClear)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    const auto cert = authority().make(s("wire"), s("127.0.0.1"));
    // tls 1 first, then 0 as a check of the capture itself; the same number sets the server option
    // and, cast to TMFtpTlsMode, the client's mode.
    for (const int tls : {1, 0}) {
        RealFtpServerOptions options;
        options.tls = tls;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        RealFtpServer server(FtpServerKind::Vsftpd, options);
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        CaptureRelay relay(server.host(), server.port());
        TMFtp ftp;
        FtpEventLog log{ftp};
        // The client dials the relay, not the server, so everything it sends passes through
        // captured.
        ftp.SetServer(s("127.0.0.1"));
        ftp.SetPort(relay.port());
        ftp.SetTlsMode(TMFtpTlsMode(tls));
        ftp.SetUsername(RealFtpServer::User());
        ftp.SetPassword(RealFtpServer::Password());
        ftp.SetPassive(true);
        ftp.SetRetries(0);
        ftp.SetCache(false);
        ftp.Connect();
        ASSERT_TRUE(log.waitFor(s("LoggedIn"), 15000)) << log.transcript();
        ftp.List();
        ASSERT_TRUE(log.waitFor(s("ListingDone"), 10000)) << log.transcript();
        const QByteArray password = RealFtpServer::Password().toUtf8();
        if (tls == 0) {
            // The capture works: a plain session shows it.
            EXPECT_TRUE(relay.captured.contains(QByteArray(QByteArray("PASS ") + password)));
            continue;
        }
        // Only AUTH TLS goes in the clear; everything after it is TLS, so neither the password nor
        // the words PASS and USER may appear.
        EXPECT_TRUE(relay.captured.startsWith("AUTH TLS\r\n")) << relay.captured.left(40).toStdString();
        EXPECT_FALSE(relay.captured.contains(password));
        EXPECT_FALSE(relay.captured.contains("PASS"));
        EXPECT_FALSE(relay.captured.contains("USER"));
    }
}

} // namespace
