// A command-line publish to a server that requires TLS: a new site uses TLS
// without being told, a certificate that does not verify is refused with its
// fingerprint printed, `trust` accepts it, and a plain site is refused by
// the server rather than ever sending its password in clear unasked.

#include "e2e_cli_fixture.h"

#include "support/test_certificate.h"

namespace {

class PublishTls : public testing::Test, protected CliE2E
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
        m_cert = m_certs.make(QStringLiteral("selfsigned"), QStringLiteral("127.0.0.1"),
                              TestCertificates::Kind::SelfSigned);
        RealFtpServerOptions options;
        options.tls = 1;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd, options)) << server->error().toStdString();
    }

    void AddTlsSite(const QString &name)
    {
        const TCliResult added = Cli({QStringLiteral("add"), name, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--port"), QString::number(server->port()),
                                      QStringLiteral("--user"), RealFtpServer::User(),
                                      QStringLiteral("--local"), Local(), QStringLiteral("--remote"), server->homePath(),
                                      QStringLiteral("--password-stdin"), QStringLiteral("--save-password")},
                                     RealFtpServer::Password().toUtf8() + '\n');
        ASSERT_EQ(added.code, 0) << added.Describe();
    }

    TestCertificates m_certs;
    TestCertificates::Pair m_cert;
};

TEST_F(PublishTls, AnUnknownCertificateIsRefusedUntilTrustedByItsFingerprint)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>secure</p>\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/img/logo.bin"), QByteArray(300000, 'x')));
    AddTlsSite(QStringLiteral("secure"));

    const TCliResult refused = Publish(QStringLiteral("secure"));
    EXPECT_NE(refused.code, 0) << refused.Describe();
    EXPECT_TRUE(QString(refused.out + refused.err).contains(m_cert.fingerprint)) << refused.Describe();
    EXPECT_FALSE(server->exists(QStringLiteral("index.htm")));

    const TCliResult trusted = Cli({QStringLiteral("trust"), QStringLiteral("secure"), m_cert.fingerprint});
    ASSERT_EQ(trusted.code, 0) << trusted.Describe();
    const TCliResult published = Publish(QStringLiteral("secure"));
    ASSERT_EQ(published.code, 0) << published.Describe();
    ExpectServerMirrorsLocal();

    // A change, published again.
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>secure, changed</p>\n"));
    const TCliResult again = Publish(QStringLiteral("secure"));
    ASSERT_EQ(again.code, 0) << again.Describe();
    ExpectServerMirrorsLocal();
}

TEST_F(PublishTls, APlainSiteIsNotEncryptedBehindItsBack)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>plain</p>\n"));
    AddSite(QStringLiteral("plain")); // --plain
    const TCliResult result = Publish(QStringLiteral("plain"));
    // vsftpd requires TLS for the login: a plain site fails, and says so.
    EXPECT_NE(result.code, 0) << result.Describe();
    EXPECT_FALSE(server->exists(QStringLiteral("index.htm")));
}

} // namespace
