#pragma once

// A real FTP server for one test: vsftpd, pure-ftpd, proftpd or pyftpdlib on
// 127.0.0.1, on a free port with a passive port range of its own, serving a
// fresh directory that user ftptest (password ftptest) may write.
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

QString serverKindName(FtpServerKind kind);
std::vector<FtpServerKind> allServerKinds();

class RealFtpServer
{
public:
    static constexpr const char *User = "ftptest";
    static constexpr const char *Password = "ftptest";

    explicit RealFtpServer(FtpServerKind kind);
    ~RealFtpServer();
    RealFtpServer(const RealFtpServer &) = delete;
    RealFtpServer &operator=(const RealFtpServer &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    FtpServerKind kind() const { return m_kind; }
    QString name() const { return serverKindName(m_kind); }
    quint16 port() const { return m_port; }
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
    bool waitForGreeting();
    void stop();
    void giveToFtpUser(const QString &path) const;

    FtpServerKind m_kind;
    QString m_error;
    QTemporaryDir m_base;
    QString m_root;
    QString m_errorFile;
    quint16 m_port = 0;
    quint16 m_passiveLow = 0;
    quint16 m_passiveHigh = 0;
    qint64 m_pid = 0;
    std::unique_ptr<QProcess> m_process;
};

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
