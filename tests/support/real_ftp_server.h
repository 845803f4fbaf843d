#pragma once

// A real FTP server for one test: vsftpd, pure-ftpd, proftpd or pyftpdlib on
// 127.0.0.1, on a free port with a passive port range of its own, serving a
// fresh directory that the test login may write.
//
// The login is the local account scripts/install-deps --test makes for the
// servers (no shell, a random password): its name and password are read from
// the checkout's .cache/test-ftp-login. vsftpd, pure-ftpd and proftpd log
// that account in and must be started by root; pyftpdlib takes any login and
// runs for every user. Tests skip a server this user cannot start.
//
// Ports: the control port and the passive range are one block of ports,
// reserved with a lock file (flock) that the server holds for its life, so
// servers of test programs running side by side never share a port.
//
// The constructor starts the server and waits until it greets; when it
// cannot, the running test fails with the reason (ok() is false, error()
// says why). The destructor stops the server's process group by PID.
//
// After login, vsftpd sits in rootDirectory() given as its full local path
// (it does not chroot); the other three show the root as "/". homePath()
// gives what PWD shows right after login.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

enum class FtpServerKind { Vsftpd, PureFtpd, Proftpd, Pyftpdlib };

// TLS and the address of a server. With tls 1 the server requires explicit
// TLS (AUTH TLS) for the login and the data; with tls 2 it speaks TLS from
// the first byte (vsftpd, proftpd and pyftpdlib only). vsftpd and proftpd
// require data connections to resume the control connection's session, as
// they do by default; reuseRequired false switches that off.
struct RealFtpServerOptions
{
    int tls = 0;
    QString certFile;
    QString keyFile;
    bool ipv6 = false; // listen on ::1 (vsftpd only)
    bool reuseRequired = true;
    // pyftpdlib only: data connections use a TLS context of their own with
    // this certificate, so they never resume the control connection's
    // session (the same files as certFile: same certificate, no resumption).
    QString dataCertFile;
    QString dataKeyFile;
};

QString serverKindName(FtpServerKind kind);
std::vector<FtpServerKind> allServerKinds();

class RealFtpServer
{
public:
    // The test login (the same for every server of this process).
    static QString User();
    static QString Password();
    // Why this user cannot start a server of that kind; empty when it can.
    static QString WhyCannotRun(FtpServerKind kind);

    explicit RealFtpServer(FtpServerKind kind, const RealFtpServerOptions &options = {});
    ~RealFtpServer();
    RealFtpServer(const RealFtpServer &) = delete;
    RealFtpServer &operator=(const RealFtpServer &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    FtpServerKind kind() const { return m_kind; }
    QString name() const { return serverKindName(m_kind); }
    quint16 port() const { return m_port; }
    QString host() const { return m_options.ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"); }
    quint16 passiveLow() const { return m_passiveLow; }
    quint16 passiveHigh() const { return m_passiveHigh; }
    qint64 pid() const { return m_pid; }

    QString rootDirectory() const { return m_root; } // local path, no trailing "/"
    QString homePath() const;                        // server path after login, ends with "/"

    // Files inside the root, owned by the FTP user so the server may change them.
    QString localPath(const QString &relative) const;
    bool writeFile(const QString &relative, const QByteArray &content) const;
    bool makeDirectory(const QString &relative) const;
    QByteArray readFile(const QString &relative) const; // empty when missing
    bool exists(const QString &relative) const;

    // The server's own log output so far (for failure messages).
    QString serverOutput() const;

private:
    bool start();
    bool prepareVsftpd(QString &program, QStringList &args);
    bool preparePureFtpd(QString &program, QStringList &args);
    bool prepareProftpd(QString &program, QStringList &args);
    bool preparePyftpdlib(QString &program, QStringList &args);
    bool reservePorts();
    bool waitForGreeting();
    void stop();
    void giveToFtpUser(const QString &path) const;

    FtpServerKind m_kind;
    RealFtpServerOptions m_options;
    QString m_error;
    QTemporaryDir m_base;
    QString m_root;
    QString m_errorFile;
    quint16 m_port = 0;
    quint16 m_passiveLow = 0;
    quint16 m_passiveHigh = 0;
    qint64 m_pid = 0;
    int m_portLock = -1; // descriptor holding the port block's flock
    std::unique_ptr<QProcess> m_process;
};

// Skips the running test (from a TEST body or SetUp) when this user cannot
// start a server of that kind.
#define SKIP_UNLESS_SERVER_CAN_RUN(kind)                                               \
    do {                                                                               \
        if (const QString why_ = RealFtpServer::WhyCannotRun(kind); !why_.isEmpty())   \
            GTEST_SKIP() << why_.toStdString();                                        \
    } while (0)

// Parameters of tests that run against every server, passive and active.
struct RealServerParam
{
    FtpServerKind kind;
    bool passive;
};

std::vector<RealServerParam> realServerParams();         // 4 kinds x {passive, active}
std::vector<RealServerParam> realServerParamsPassive();  // 4 kinds, passive only
std::string realServerParamName(const testing::TestParamInfo<RealServerParam> &info);
void PrintTo(const RealServerParam &param, std::ostream *os);

// Fixture: starts the server of the parameter in SetUp and fails the test
// when it does not come up.
//   class MyTest : public RealServerTest {};
//   TEST_P(MyTest, Works) { ... server().port() ... passive() ... }
//   INSTANTIATE_TEST_SUITE_P(Servers, MyTest,
//       testing::ValuesIn(realServerParams()), realServerParamName);
class RealServerTest : public testing::TestWithParam<RealServerParam>
{
protected:
    void SetUp() override;
    void TearDown() override;
    RealFtpServer &server() { return *m_server; }
    bool passive() const { return GetParam().passive; }

private:
    std::unique_ptr<RealFtpServer> m_server;
};
