// TMFtp over TLS against real servers on loopback, each with a certificate
// made by the test and signed by the test's own authority (which the client
// is told to trust): explicit TLS with every server in passive and active
// mode, implicit TLS, and a server on ::1.

#include "ftp/tm_ftp.h"

#include "ftp_event_log.h"
#include "ftp_wire_trace.h"
#include "support/qt_printers.h"
#include "support/real_ftp_server.h"
#include "support/test_certificate.h"
#include "support/wait_until.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Fills whole 32-bit words first, then one generated value per leftover byte. For 700*1024+17 =
// 716817 bytes, the word loop covers 716816 bytes and the tail loop writes the last byte. A fixed
// seed gives the same content on every run, and the words are copied in host byte order.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i + 4 <= size; i += 4) {
        const quint32 word = generator.generate();
        memcpy(data.data() + i, &word, 4);
    }
    for (qint64 i = (size / 4) * 4; i < size; ++i)
        data[i] = char(generator.generate());
    return data;
}

// True only when the file opened and every byte was written. Truncate drops anything an earlier,
// longer write left beyond the new end.
bool writeLocal(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A file that cannot be opened reads as empty, so callers cannot tell it apart from an empty file.
QByteArray readLocal(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One certificate for 127.0.0.1 and one for ::1 per process.
TestCertificates &certificates()
{
    return TestCertificates::Trusted();
}

// Control passes both static declarations before the return, so the first call makes both pairs.
// Later calls return the same pairs for the rest of the process.
const TestCertificates::Pair &loopbackCertificate(bool ipv6 = false)
{
    static const TestCertificates::Pair v4 = certificates().make(QStringLiteral("loopback4"), QStringLiteral("127.0.0.1"));
    static const TestCertificates::Pair v6 = certificates().make(QStringLiteral("loopback6"), QStringLiteral("::1"));
    return ipv6 ? v6 : v4;
}

// One test case: which server runs, passive or active data connections, the TLS number, and
// whether the server listens on ::1.
struct TlsParam
{
    FtpServerKind kind;
    bool passive;
    // The same number goes to the server options and, cast, to TMFtpTlsMode. The value 0 also
    // occurs and is named "_plain".
    int tls;      // 1 explicit, 2 implicit
    bool ipv6;
};

// Builds the suffix gtest puts in each test name, with hyphens removed from the kind name. A kind
// "a-b" in passive explicit mode on ::1 becomes "ab_passive_explicit_ipv6".
std::string tlsParamName(const testing::TestParamInfo<TlsParam> &info)
{
    std::string name = serverKindName(info.param.kind).toStdString();
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    name += info.param.passive ? "_passive" : "_active";
    name += info.param.tls == 2 ? "_implicit" : (info.param.tls == 1 ? "_explicit" : "_plain");
    if (info.param.ipv6)
        name += "_ipv6";
    return name;
}

// gtest prints a parameter with this when a case fails, instead of dumping the struct's bytes.
void PrintTo(const TlsParam &p, std::ostream *os)
{
    *os << serverKindName(p.kind).toStdString() << (p.passive ? " passive" : " active") << " tls " << p.tls
        << (p.ipv6 ? " ::1" : "");
}

// Each server kind is tried with explicit TLS in both modes, then seven fixed cases follow: three
// with implicit TLS, and vsftpd on ::1 with explicit TLS and without TLS in both modes.
std::vector<TlsParam> tlsParams()
{
    std::vector<TlsParam> out;
    for (FtpServerKind kind : allServerKinds()) {
        out.push_back({kind, true, 1, false});
        out.push_back({kind, false, 1, false});
    }
    out.push_back({FtpServerKind::Vsftpd, true, 2, false});
    out.push_back({FtpServerKind::Proftpd, true, 2, false});
    out.push_back({FtpServerKind::Pyftpdlib, false, 2, false});
    out.push_back({FtpServerKind::Vsftpd, true, 1, true});
    out.push_back({FtpServerKind::Vsftpd, false, 1, true});
    out.push_back({FtpServerKind::Vsftpd, true, 0, true});
    out.push_back({FtpServerKind::Vsftpd, false, 0, true});
    return out;
}

// Each test starts with a running server and a client that has already logged in. If SetUp fails
// or skips, the test body does not run.
class TlsRealServer : public testing::TestWithParam<TlsParam>
{
protected:
    void SetUp() override
    {
        // Skips the case where this server kind cannot run on the machine.
        SKIP_UNLESS_SERVER_CAN_RUN(GetParam().kind);
        ASSERT_TRUE(m_local.isValid());
        const auto &cert = loopbackCertificate(GetParam().ipv6);
        RealFtpServerOptions options;
        // The server and the client get the same TLS number, so both agree on explicit, implicit
        // or none.
        options.tls = GetParam().tls;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        options.ipv6 = GetParam().ipv6;
        m_server = std::make_unique<RealFtpServer>(GetParam().kind, options);
        ASSERT_TRUE(m_server->ok()) << m_server->error().toStdString();

        ftp.SetServer(m_server->host());
        ftp.SetPort(m_server->port());
        ftp.SetTlsMode(TMFtpTlsMode(GetParam().tls));
        ftp.SetUsername(RealFtpServer::User());
        ftp.SetPassword(RealFtpServer::Password());
        ftp.SetPassive(GetParam().passive);
        // With no retries a failure shows at once. With the cache off, every listing goes to the
        // server.
        ftp.SetRetries(0);
        ftp.SetCache(false);
        ftp.SetTimeOutConnect(10);
        // The cache directory sits inside the temporary directory, so it is removed with it.
        ftp.SetCacheDirectory(m_local.path() + QStringLiteral("/cache/"));
        // Resume questions get resumeAnswer. It is empty unless a test sets it, as the abort test
        // does before resuming.
        log.needInfo = [this](TMFtpInfoNeeded need, QString &value) {
            if (need == niResume)
                value = resumeAnswer;
        };
        // Counts certificate questions; the check after login expects none.
        ftp.OnCertificateQuestion = [this](TMFtp *, const TMFtpCertificate &) { ++questions; };
        ftp.Connect();
        // Login may take up to 15 s. On failure, the client transcript and the server's own output
        // are both printed.
        ASSERT_TRUE(log.waitFor(QStringLiteral("LoggedIn"), 15000))
            << log.transcript() << "\n" << m_server->serverOutput().toStdString();
        ASSERT_TRUE(ftp.Succeeded());
        EXPECT_EQ(questions, 0) << "a certificate of the trusted authority needs no question";
        home = m_server->homePath();
        // Setting FTP_TEST_REPLIES dumps the login exchange even when it succeeds.
        if (qEnvironmentVariableIsSet("FTP_TEST_REPLIES"))
            std::cerr << log.transcript() << std::endl;
    }

    // Clears the log first, so waitFor sees only this operation's events. It returns true only
    // when the completion event came and the operation succeeded. It uses EXPECT rather than
    // ASSERT because it returns a value, so callers wrap it in ASSERT.
    bool run(const QString &completion, const std::function<void()> &start, int ms = 30000)
    {
        log.clear();
        start();
        const bool done = log.waitFor(completion, ms);
        EXPECT_TRUE(done) << completion.toStdString() << " never came:\n" << log.transcript();
        return done && ftp.Succeeded();
    }

    QString local(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }

    std::unique_ptr<RealFtpServer> m_server;
    QTemporaryDir m_local;
    TMFtp ftp;
    // Built from ftp, so it must stay declared after ftp. Members are destroyed in reverse order,
    // so the log goes before the client and the client before the server.
    FtpEventLog log{ftp};
    QString home;
    QString resumeAnswer;
    int questions = 0;
};

// With explicit TLS, AUTH TLS must be the first command. FEAT must be sent exactly once. Any TLS
// mode must protect the data channel with PBSZ 0 and PROT P and leave a verified certificate. OPTS
// UTF8 ON is sent exactly when FEAT listed UTF8.
TEST_P(TlsRealServer, LoginProtectsTheSessionAndUsesWhatFeatLists)
{
    const QStringList &commands = log.commands;
    if (GetParam().tls == 1) {
        ASSERT_FALSE(commands.isEmpty());
        EXPECT_EQ(commands.first(), QStringLiteral("AUTH TLS")) << log.transcript();
    }
    EXPECT_EQ(commands.count(QStringLiteral("FEAT")), 1) << log.transcript();
    if (GetParam().tls != 0) {
        EXPECT_TRUE(commands.contains(QStringLiteral("PBSZ 0"))) << log.transcript();
        EXPECT_TRUE(commands.contains(QStringLiteral("PROT P"))) << log.transcript();
        EXPECT_FALSE(ftp.ServerCertificate().Fingerprint.isEmpty());
        EXPECT_TRUE(ftp.ServerCertificate().Verified);
    }
    EXPECT_TRUE(ftp.Features().Known);
    EXPECT_EQ(commands.contains(QStringLiteral("OPTS UTF8 ON")), ftp.Features().Utf8) << log.transcript();
}

TEST_P(TlsRealServer, PublishChangePublishAgainByteForByte)
{
    const QByteArray page = "<html>first</html>\n";
    // 17 bytes past a round 700 KiB, so the last block is partial and the size is not a multiple
    // of four.
    const QByteArray big = randomBytes(700 * 1024 + 17, 7);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("index.html")), page));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("big.bin")), big));
    ftp.SetTransferMode(BinaryTransfer);
    for (const char *name : {"index.html", "big.bin"}) {
        ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
            ftp.Upload(local(QString::fromLatin1(name)), home + QString::fromLatin1(name));
        })) << log.transcript() << m_server->serverOutput().toStdString();
    }

    if (GetParam().passive) {
        const bool extended = GetParam().ipv6 || ftp.Features().Epsv;
        EXPECT_EQ(log.commands.contains(QStringLiteral("EPSV")), extended) << log.transcript();
        EXPECT_EQ(log.commands.contains(QStringLiteral("PASV")), !extended) << log.transcript();
    } else {
        const QString active = GetParam().ipv6 ? QStringLiteral("EPRT |2|::1|") : QStringLiteral("PORT 127,0,0,1,");
        EXPECT_TRUE(log.commands.join(u'\n').contains(active)) << log.transcript();
    }
    EXPECT_EQ(m_server->readFile(QStringLiteral("index.html")), page);
    // EXPECT_TRUE on == keeps a mismatch from printing 700 KiB of bytes in the failure message.
    EXPECT_TRUE(m_server->readFile(QStringLiteral("big.bin")) == big);

    // Changed, published again, and read back through the session.
    const QByteArray changed = "<html>second, longer</html>\n";
    // The new page is longer than the first, so a partial overwrite would show as a wrong length.
    ASSERT_TRUE(writeLocal(local(QStringLiteral("index.html")), changed));
    ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("index.html")), home + QStringLiteral("index.html"));
    })) << log.transcript();
    EXPECT_EQ(m_server->readFile(QStringLiteral("index.html")), changed);

    ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
    QStringList files = ftp.Files();
    // Sorted because the order the server lists files in is not fixed.
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("big.bin"), QStringLiteral("index.html")}));

    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("big.bin"), local(QStringLiteral("back.bin")));
    })) << log.transcript();
    EXPECT_TRUE(readLocal(local(QStringLiteral("back.bin"))) == big);
}

// Each of the 2 rounds uploads the page in ASCII and the image in binary, so each of the 4 uploads
// changes the type and sends one TYPE. The trace of wire lines lets typeOutOfOrder check command
// order; it must return an empty string.
TEST_P(TlsRealServer, FilesThatSwitchTheTypeGoUpByteForByte)
{
    // Over TLS the TYPE and the command after it share a record.
    const QByteArray page = "<html>page</html>\n";
    const QByteArray image = randomBytes(40000, 9);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("index.html")), page));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("logo.png")), image));
    QStringList trace;
    traceWire(ftp, trace);
    for (int round = 0; round < 2; ++round) {
        for (const char *name : {"index.html", "logo.png"}) {
            const QString file = QString::fromLatin1(name);
            ftp.SetTransferMode(file.endsWith(QLatin1String(".html")) ? AsciiTransfer : BinaryTransfer);
            ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] { ftp.Upload(local(file), home + file); }))
                << log.transcript() << m_server->serverOutput().toStdString();
        }
    }
    EXPECT_EQ(m_server->readFile(QStringLiteral("index.html")), page);
    EXPECT_TRUE(m_server->readFile(QStringLiteral("logo.png")) == image);
    EXPECT_EQ(trace.filter(QStringLiteral("> TYPE ")).size(), 4);
    EXPECT_EQ(typeOutOfOrder(trace), QString()) << trace.join(u'\n').toStdString();
}

// Cases come from tlsParams and are named by tlsParamName.
INSTANTIATE_TEST_SUITE_P(Servers, TlsRealServer, testing::ValuesIn(tlsParams()), tlsParamName);

// Adds aborted transfers to the logged-in fixture, for the resume test.
class TlsAbortResume : public TlsRealServer
{
protected:
    // Starts the operation and aborts it once more than 2 MiB have moved;
    // true when the abort came and the operation ended.
    bool runAborted(const QString &completion, const std::function<void()> &start)
    {
        log.clear();
        bool aborted = false;
        // The log's own handler is kept and called first, so events are still recorded. It is put
        // back before returning, so later run() calls do not abort. The lambda captures aborted by
        // reference, which is only safe because the handler is replaced before this function
        // returns.
        const auto previous = ftp.OnFtpInfo;
        ftp.OnFtpInfo = [&, previous](TMFtp *sender, FtpInfo info, const QString &text) {
            previous(sender, info, text);
            // Aborts only once, at the first progress report past 2 MiB (2097152 bytes).
            if (info == ftpiProgress && !aborted && ftp.FilePosition() > 2 * 1024 * 1024) {
                aborted = true;
                ftp.Abort();
            }
        };
        start();
        const bool ended = log.waitFor(completion, 30000);
        ftp.OnFtpInfo = previous;
        EXPECT_TRUE(ended) << log.transcript();
        EXPECT_TRUE(log.commands.contains(QStringLiteral("ABOR"))) << log.transcript();
        EXPECT_FALSE(ftp.Succeeded());
        // The aborted operation must still end with its completion event, must have sent ABOR, and
        // must not count as a success.
        return aborted && ended;
    }
};

TEST_P(TlsAbortResume, AbortedTransfersResumeToTheWholeFile)
{
    // 48 MiB, so the transfer is still running well after the 2 MiB point.
    const QByteArray content = randomBytes(48 * 1024 * 1024, 3);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("large.bin")), content));
    ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(ftp.CanResume());

    ASSERT_TRUE(runAborted(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("large.bin")), home + QStringLiteral("large.bin"));
    }));
    // The partial size on the server becomes the expected REST offset. If nothing arrived, there
    // is nothing to resume from and REST is not checked.
    const qint64 partial = m_server->readFile(QStringLiteral("large.bin")).size();
    EXPECT_LT(partial, content.size());
    // With "Resume" the client is told to continue the partial file, and up to 120 s is allowed
    // for the rest.
    resumeAnswer = QStringLiteral("Resume");
    ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("large.bin")), home + QStringLiteral("large.bin"));
    }, 120000)) << log.transcript();
    if (partial > 0)
        EXPECT_TRUE(log.commands.contains(QStringLiteral("REST %1").arg(partial))) << log.transcript();
    EXPECT_TRUE(m_server->readFile(QStringLiteral("large.bin")) == content);

    // Empty again, so the first download gets the same empty answer the first upload got.
    resumeAnswer.clear();
    ASSERT_TRUE(runAborted(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("large.bin"), local(QStringLiteral("back.bin")));
    }));
    const qint64 received = readLocal(local(QStringLiteral("back.bin"))).size();
    EXPECT_LT(received, content.size());
    resumeAnswer = QStringLiteral("Resume");
    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("large.bin"), local(QStringLiteral("back.bin")));
    }, 120000)) << log.transcript();
    if (received > 0)
        EXPECT_TRUE(log.commands.contains(QStringLiteral("REST %1").arg(received))) << log.transcript();
    EXPECT_TRUE(readLocal(local(QStringLiteral("back.bin"))) == content);

    // The session goes on.
    ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
    EXPECT_TRUE(ftp.Files().contains(QStringLiteral("large.bin")));
}

// Only four server setups run this 48 MiB test.
INSTANTIATE_TEST_SUITE_P(Servers, TlsAbortResume,
                         testing::Values(TlsParam{FtpServerKind::Vsftpd, true, 1, false},
                                         TlsParam{FtpServerKind::Vsftpd, false, 1, false},
                                         TlsParam{FtpServerKind::PureFtpd, true, 1, false},
                                         TlsParam{FtpServerKind::Pyftpdlib, true, 1, false}),
                         tlsParamName);

} // namespace
