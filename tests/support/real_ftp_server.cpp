/*
 * Runs a real FTP server (vsftpd, pure-ftpd, proftpd or pyftpdlib) on loopback for a single test
 * and stops it again. The constructor calls start, which checks the login, prepares a private
 * temporary tree whose root subfolder is served, and reserves a block of ports under a file lock
 * shared across processes. start then writes the server's configuration, launches it through
 * /bin/sh and waits for its 220 greeting. Any failure records m_error, calls stop and adds a test
 * failure. stop, also run by the destructor, ends the server's process group before releasing the
 * port lock, and the parameter helpers generate one gtest case per kind and data-connection mode.
 */
#include "support/real_ftp_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <crypt.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each server gets ten passive data ports after its control port.
constexpr int PassivePortCount = 10;
// A block is the control port, then the passive range. Blocks lie away from
// the ephemeral range, so an outgoing connection cannot take one between the
// probe and the server's bind.
constexpr int PortBlockSize = 1 + PassivePortCount;
// Block b starts at 20000 + 11·b. Block 3 has control port 20033 and passive ports 20034 to 20043,
// and the last block, 999, ends at 30999.
constexpr int FirstPortBlock = 20000;
constexpr int PortBlockCount = 1000;

// Folder under the source tree's .cache from which pure-pw, pure-ftpd and proftpd are run; vsftpd
// and python3 come from the system.
QString unpackedServers()
{
    return QStringLiteral(SITEWARD_SOURCE_DIR "/.cache/servers/root");
}

// File holding the user= and password= lines for the local account the system servers log in as.
QString loginFile()
{
    return QStringLiteral(SITEWARD_SOURCE_DIR "/.cache/test-ftp-login");
}

// Name of the PAM service vsftpd is configured with; prepareVsftpd fails unless /etc/pam.d holds a
// file of this name.
QString vsftpdPamService()
{
    return QStringLiteral("siteward-test-vsftpd");
}

struct TestLogin
{
    QString user;
    QString password;
    bool fromSetUp = false; // read from the set-up's file
};

// The set-up's login, or (without it) a made-up one that only pyftpdlib,
// which takes any login, can use.
const TestLogin &testLogin()
{
    // Built once per process on first use, so every server and every User() and Password() call
    // see the same login. A line user=me yields me after the five-character prefix.
    static const TestLogin login = [] {
        TestLogin l;
        QFile f(loginFile());
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (line.startsWith("user="))
                    l.user = QString::fromUtf8(line.mid(5));
                else if (line.startsWith("password="))
                    l.password = QString::fromUtf8(line.mid(9));
            }
        }
        // Both values must be nonempty for the login to count. Otherwise a fixed user name and a
        // random base-36 password are made up.
        l.fromSetUp = !l.user.isEmpty() && !l.password.isEmpty();
        if (!l.fromSetUp) {
            l.user = QStringLiteral("siteward-ftp");
            l.password = QString::number(QRandomGenerator::global()->generate64(), 36);
        }
        return l;
    }();
    return login;
}

// A successful listen means the port was free at that moment; the probe closes it again when
// destroyed.
bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Takes the lock of one port block; -1 when another process holds it. The
// lock files stay, so the directory is open to every user (sticky).
int lockPortBlock(int block)
{
    const QByteArray dir = "/tmp/siteward-test-ports";
    // The directory is made world-writable and sticky so lock files created by one user can be
    // opened by others. chmod repeats the mode because mkdir's is reduced by the umask.
    if (::mkdir(dir.constData(), 01777) == 0)
        ::chmod(dir.constData(), 01777);
    // The lock file is named after the block's first port, so block 3 gives 20033.lock.
    const QByteArray path = dir + '/' + QByteArray::number(FirstPortBlock + block * PortBlockSize) + ".lock";
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // A non-blocking exclusive flock skips a block another process holds at once. The lock lasts
    // as long as the returned descriptor stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // The file is truncated first, and the call succeeds only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

// These names appear in messages and, with dashes removed, in test parameter names.
QString serverKindName(FtpServerKind kind)
{
    switch (kind) {
    case FtpServerKind::Vsftpd: return QStringLiteral("vsftpd");
    case FtpServerKind::PureFtpd: return QStringLiteral("pure-ftpd");
    case FtpServerKind::Proftpd: return QStringLiteral("proftpd");
    case FtpServerKind::Pyftpdlib: return QStringLiteral("pyftpdlib");
    }
    return QString();
}

std::vector<FtpServerKind> allServerKinds()
{
    // The order here sets the order of the generated test parameters.
    return {FtpServerKind::Vsftpd, FtpServerKind::PureFtpd, FtpServerKind::Proftpd,
            FtpServerKind::Pyftpdlib};
}

// The shared login, the same one written into every server's configuration.
QString RealFtpServer::User()
{
    return testLogin().user;
}

QString RealFtpServer::Password()
{
    return testLogin().password;
}

// An empty string means the kind can run: pyftpdlib always, the others only for an effective root
// user.
QString RealFtpServer::WhyCannotRun(FtpServerKind kind)
{
    if (kind == FtpServerKind::Pyftpdlib || ::geteuid() == 0)
        return QString();
    return serverKindName(kind) + QStringLiteral(" logs in a local account and must be started by root");
}

// The six Xs of the QTemporaryDir template are replaced by a unique suffix, and the directory is
// removed together with the object.
RealFtpServer::RealFtpServer(FtpServerKind kind, const RealFtpServerOptions &options)
    : m_kind(kind)
    , m_options(options)
    , m_base(QStringLiteral("/tmp/siteward-ftp-XXXXXX")) // every user can reach /tmp
{
    // On failure, stop cleans up whatever start got to, a half-started process or a held port
    // lock. The test is failed without throwing, so the caller can still inspect the object.
    if (!start()) {
        stop();
        ADD_FAILURE() << "Could not start " << name().toStdString() << ": " << m_error.toStdString();
    }
}

RealFtpServer::~RealFtpServer()
{
    stop();
}

// vsftpd runs without a chroot, so remote paths are absolute paths of the served root; the other
// servers present the root as /.
QString RealFtpServer::homePath() const
{
    if (m_kind == FtpServerKind::Vsftpd)
        return m_root + QLatin1Char('/');
    return QStringLiteral("/");
}

QString RealFtpServer::localPath(const QString &relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

// Only root can chown, and the result is not checked. Files are handed to the FTP account, so
// sessions logged in as that user own what the test prepared.
void RealFtpServer::giveToFtpUser(const QString &path) const
{
    if (::geteuid() != 0)
        return;
    if (const passwd *pw = ::getpwnam(QFile::encodeName(User()).constData()))
        [[maybe_unused]] int rc = ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid);
}

// Parent folders are created first; relative is taken below the served root.
bool RealFtpServer::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString path = localPath(relative);
    QDir().mkpath(QFileInfo(path).path());
    if (!writeText(path, content))
        return false;
    giveToFtpUser(path);
    return true;
}

bool RealFtpServer::makeDirectory(const QString &relative) const
{
    const QString path = localPath(relative);
    if (!QDir().mkpath(path))
        return false;
    giveToFtpUser(path);
    return true;
}

// A missing or unreadable file reads as empty, the same as an empty file.
QByteArray RealFtpServer::readFile(const QString &relative) const
{
    QFile f(localPath(relative));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool RealFtpServer::exists(const QString &relative) const
{
    return QFileInfo::exists(localPath(relative));
}

// Collects the error file, proftpd's TLS log and whatever the shell process still has buffered,
// for failure messages.
QString RealFtpServer::serverOutput() const
{
    QString out = readText(m_errorFile) + readText(m_base.path() + QStringLiteral("/tls.log"));
    if (m_process) {
        out += QString::fromUtf8(m_process->readAllStandardOutput());
        out += QString::fromUtf8(m_process->readAllStandardError());
    }
    return out;
}

bool RealFtpServer::start()
{
    if (!m_base.isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory: ") + m_base.errorString();
        return false;
    }
    // Only the system servers need the real account; pyftpdlib is given the login on its command
    // line.
    if (m_kind != FtpServerKind::Pyftpdlib) {
        if (!testLogin().fromSetUp) {
            m_error = QStringLiteral("cannot read the test login from ") + loginFile()
                + QStringLiteral(" (run scripts/install-deps --test)");
            return false;
        }
        if (!::getpwnam(QFile::encodeName(User()).constData())) {
            m_error = QStringLiteral("the test login ") + User()
                + QStringLiteral(" does not exist (run scripts/install-deps --test)");
            return false;
        }
    }
    ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
    // root/ is what the server serves. server.err collects its output and is created empty, so
    // serverOutput can read it before the server has written anything.
    m_root = m_base.path() + QStringLiteral("/root");
    m_errorFile = m_base.path() + QStringLiteral("/server.err");
    if (!QDir().mkpath(m_root) || !writeText(m_errorFile, QByteArray())) {
        m_error = QStringLiteral("cannot prepare ") + m_base.path();
        return false;
    }
    ::chmod(QFile::encodeName(m_root).constData(), 0777);
    // As root, the served root is given to the FTP account, whose sessions write there.
    giveToFtpUser(m_root);

    // Ports are reserved before the configuration is written, because it embeds them.
    if (!reservePorts())
        return false;

    QString program;
    QStringList args;
    bool prepared = false;
    switch (m_kind) {
    case FtpServerKind::Vsftpd: prepared = prepareVsftpd(program, args); break;
    case FtpServerKind::PureFtpd: prepared = preparePureFtpd(program, args); break;
    case FtpServerKind::Proftpd: prepared = prepareProftpd(program, args); break;
    case FtpServerKind::Pyftpdlib: prepared = preparePyftpdlib(program, args); break;
    }
    if (!prepared)
        return false;
    // Checked here because the shell itself would start fine and fail only at its exec, which
    // would surface as an unexplained early exit.
    if (!QFileInfo(program).isExecutable()) {
        m_error = program + QStringLiteral(" is missing (run scripts/install-deps --test)");
        return false;
    }

    // Through a shell that execs the server, so that its error output lands
    // in a file on descriptor 0 (vsftpd writes there) and the PID stays the
    // server's. The server leads a process group of its own, which takes its
    // session processes along when it is stopped.
    QStringList quoted;
    // Each argument is single-quoted for sh, with a quote inside becoming '\'' so that a'b turns
    // into 'a'\''b'.
    for (const QString &a : std::as_const(args))
        quoted << QLatin1Char('\'') + QString(a).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    // For vsftpd the command reads exec '/usr/sbin/vsftpd' '<base>/vsftpd.conf'
    // 0<>'<base>/server.err' >>'<base>/server.err' 2>&1.
    const QString command = QStringLiteral("exec '") + program + QStringLiteral("' ") + quoted.join(QLatin1Char(' '))
        + QStringLiteral(" 0<>'") + m_errorFile + QStringLiteral("' >>'") + m_errorFile
        + QStringLiteral("' 2>&1");
    m_process = std::make_unique<QProcess>();
    // A crashed test must not leave its server behind: the server dies with it.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process->setProgram(QStringLiteral("/bin/sh"));
    m_process->setArguments({QStringLiteral("-c"), command});
    m_process->start();
    // Five seconds for the shell to start; readiness of the server itself is left to
    // waitForGreeting.
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run ") + program + QStringLiteral(": ") + m_process->errorString();
        return false;
    }
    // Because of exec and setpgid, this PID is both the server's and the process group ID that
    // stop signals.
    m_pid = m_process->processId();
    return waitForGreeting();
}

bool RealFtpServer::reservePorts()
{
    // Up to 200 random picks out of 1000 blocks, so parallel test processes do not all contend for
    // the same first block.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int block = int(QRandomGenerator::global()->bounded(PortBlockCount));
        const int fd = lockPortBlock(block);
        if (fd < 0)
            continue;
        // A process that does not take the locks may still use a port.
        const quint16 base = quint16(FirstPortBlock + block * PortBlockSize);
        bool all = true;
        // Every port of the block, control and passive, must accept a listen on 127.0.0.1.
        for (int i = 0; i < PortBlockSize && all; ++i)
            all = portFree(quint16(base + i));
        // The lock is dropped again so another process may take the block later.
        if (!all) {
            ::close(fd);
            continue;
        }
        // The descriptor stays open for the server's lifetime and holds the lock until stop closes
        // it.
        m_portLock = fd;
        m_port = base;
        m_passiveLow = quint16(base + 1);
        m_passiveHigh = quint16(base + PassivePortCount);
        return true;
    }
    m_error = QStringLiteral("no free block of ports on 127.0.0.1");
    return false;
}

bool RealFtpServer::waitForGreeting()
{
    // Polls for up to 10 seconds, pausing 20 ms between attempts.
    QDeadlineTimer deadline(10000);
    QString lastProblem;
    while (!deadline.hasExpired()) {
        // A server that exited early is reported with its exit code and output instead of waiting
        // out the deadline.
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the server exited (code %1): %2")
                          .arg(m_process->exitCode())
                          .arg(serverOutput().trimmed());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(host()), m_port);
        // tls 2 is implicit TLS, where a plain reader would see only handshake bytes, so an
        // accepted connection is taken as ready.
        if (probe.waitForConnected(1000) && m_options.tls == 2) {
            // The greeting comes under TLS: the port taking connections is
            // as much as can be seen here.
            probe.abort();
            return true;
        }
        if (probe.state() == QAbstractSocket::ConnectedState) {
            QByteArray greeting;
            // Reads until a line starting with "220 " arrives, either first or after continuation
            // lines, or until two seconds pass with no data.
            while (!greeting.contains("\r\n220 ") && !greeting.startsWith("220 ")
                   && probe.waitForReadyRead(2000))
                greeting += probe.readAll();
            probe.abort();
            if (greeting.startsWith("220"))
                return true;
            // A wrong greeting or a failed connection is kept for the final message, and the loop
            // retries.
            lastProblem = QStringLiteral("greeting was \"") + QString::fromUtf8(greeting) + QLatin1Char('"');
        } else {
            lastProblem = probe.errorString();
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("no greeting on port %1 within 10 s (%2); output: %3")
                  .arg(m_port)
                  .arg(lastProblem, serverOutput().trimmed());
    return false;
}

void RealFtpServer::stop()
{
    // start may fail before the process exists, and then only the port lock needs releasing.
    if (!m_process) {
        if (m_portLock >= 0)
            ::close(m_portLock);
        m_portLock = -1;
        return;
    }
    // SIGTERM goes to the whole group and to the server itself. If the server has not exited
    // within three seconds, the group gets SIGKILL.
    if (m_pid > 0 && m_process->state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_pid), SIGTERM);
        ::kill(pid_t(m_pid), SIGTERM);
        if (!m_process->waitForFinished(3000)) {
            ::kill(-pid_t(m_pid), SIGKILL);
            m_process->waitForFinished(3000);
        }
    }
    // Session processes that outlived their parent still carry its group.
    if (m_pid > 0)
        ::kill(-pid_t(m_pid), SIGKILL);
    m_process.reset();
    m_pid = 0;
    // The ports are free again once the server is gone.
    if (m_portLock >= 0)
        ::close(m_portLock);
    // stop can run twice, from a failed constructor and from the destructor; resetting the members
    // makes the second call do nothing.
    m_portLock = -1;
}

bool RealFtpServer::prepareVsftpd(QString &program, QStringList &args)
{
    // The directory named as secure_chroot_dir below is created beforehand.
    QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));
    const QString conf = m_base.path() + QStringLiteral("/vsftpd.conf");
    const QString text = QStringLiteral(
        "listen=YES\n"
        "listen_ipv6=NO\n"
        "listen_address=127.0.0.1\n"
        "listen_port=%1\n"
        "background=NO\n"
        "anonymous_enable=NO\n"
        "local_enable=YES\n"
        "write_enable=YES\n"
        "local_umask=022\n"
        "local_root=%2\n"
        "chroot_local_user=NO\n"
        "pasv_enable=YES\n"
        "pasv_address=127.0.0.1\n"
        "pasv_min_port=%3\n"
        "pasv_max_port=%4\n"
        "utf8_filesystem=YES\n"
        "pam_service_name=%5\n"
        "secure_chroot_dir=/var/run/vsftpd/empty\n"
        "seccomp_sandbox=NO\n")
        .arg(m_port).arg(m_root).arg(m_passiveLow).arg(m_passiveHigh).arg(vsftpdPamService());
    QString conf2 = text;
    // For IPv6 the listen lines are swapped for ::1 and the passive address line is removed. Both
    // replacements depend on those lines staying exactly as written above.
    if (m_options.ipv6) {
        conf2.replace(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"),
                      QStringLiteral("listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n"));
        conf2.replace(QStringLiteral("pasv_address=127.0.0.1\n"), QString());
    }
    // Any nonzero tls forces TLS for login and data, tls 2 selects implicit TLS, and reuseRequired
    // sets require_ssl_reuse.
    if (m_options.tls != 0) {
        conf2 += QStringLiteral("ssl_enable=YES\n"
                                "rsa_cert_file=%1\n"
                                "rsa_private_key_file=%2\n"
                                "ssl_ciphers=HIGH\n"
                                "force_local_logins_ssl=YES\n"
                                "force_local_data_ssl=YES\n"
                                "require_ssl_reuse=%3\n"
                                "implicit_ssl=%4\n")
                     .arg(m_options.certFile, m_options.keyFile,
                          m_options.reuseRequired ? QStringLiteral("YES") : QStringLiteral("NO"),
                          m_options.tls == 2 ? QStringLiteral("YES") : QStringLiteral("NO"));
    }
    // Without its own service, PAM would ask for a login shell (pam_shells).
    if (!QFile::exists(QStringLiteral("/etc/pam.d/") + vsftpdPamService())) {
        m_error = QStringLiteral("/etc/pam.d/") + vsftpdPamService()
            + QStringLiteral(" is missing (run scripts/install-deps --test)");
        return false;
    }
    if (!writeText(conf, conf2.toUtf8())) {
        m_error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    program = QStringLiteral("/usr/sbin/vsftpd");
    // vsftpd takes its configuration file as its only argument.
    args = {conf};
    return true;
}

bool RealFtpServer::preparePureFtpd(QString &program, QStringList &args)
{
    // A virtual user in a private password database gives the server a home
    // (and chroot) of this test's own; the system user's home is shared.
    const passwd *pw = ::getpwnam(QFile::encodeName(User()).constData());
    const QString passwdFile = m_base.path() + QStringLiteral("/pureftpd.passwd");
    const QString pdbFile = m_base.path() + QStringLiteral("/pureftpd.pdb");
    // MD5-crypt: quick to check, unlike the default hash.
    crypt_data cryptData{};
    // crypt_r keeps its result in cryptData, so hash stays valid within this function; a result
    // not starting with $ is treated as a failure.
    const char *hash = ::crypt_r(Password().toUtf8().constData(), "$1$sitewrd0$", &cryptData);
    if (!hash || hash[0] != '$') {
        m_error = QStringLiteral("cannot hash the password for pure-ftpd");
        return false;
    }
    // One pure-pw line holds the user, the hash, uid and gid, an empty field, and then the home,
    // whose /./ ending makes the served root the user's chroot. The remaining fields stay empty.
    const QByteArray line = User().toUtf8() + ':' + QByteArray(hash) + ':'
        + QByteArray::number(pw->pw_uid) + ':' + QByteArray::number(pw->pw_gid) + "::"
        + QFile::encodeName(m_root) + "/./::::::::::::\n";
    if (!writeText(passwdFile, line)) {
        m_error = QStringLiteral("cannot write ") + passwdFile;
        return false;
    }
    // pure-pw compiles the text file into the database pure-ftpd reads. A run that does not finish
    // within 10 seconds or exits nonzero stops the start.
    QProcess mkdb;
    mkdb.start(unpackedServers() + QStringLiteral("/usr/bin/pure-pw"),
               {QStringLiteral("mkdb"), pdbFile, QStringLiteral("-f"), passwdFile});
    if (!mkdb.waitForFinished(10000) || mkdb.exitCode() != 0) {
        m_error = QStringLiteral("pure-pw mkdb failed: ") + mkdb.errorString() + QLatin1Char(' ')
            + QString::fromUtf8(mkdb.readAllStandardError());
        return false;
    }
    program = unpackedServers() + QStringLiteral("/usr/sbin/pure-ftpd");
    args = {QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(m_port),
            QStringLiteral("-p"), QStringLiteral("%1:%2").arg(m_passiveLow).arg(m_passiveHigh),
            QStringLiteral("-l"), QStringLiteral("puredb:") + pdbFile,
            QStringLiteral("-E"), QStringLiteral("-H"), QStringLiteral("-4"),
            QStringLiteral("-U"), QStringLiteral("133:022")};
    if (m_options.tls != 0) {
        // -Y 3: TLS required for the login and for the data.
        args << QStringLiteral("-Y") << QStringLiteral("3") << QStringLiteral("-2")
             << m_options.certFile + QLatin1Char(',') + m_options.keyFile;
    }
    return true;
}

bool RealFtpServer::prepareProftpd(QString &program, QStringList &args)
{
    const QString dir = unpackedServers();
    const QString conf = m_base.path() + QStringLiteral("/proftpd.conf");
    const QString text = QStringLiteral(
        "ServerType standalone\n"
        "DefaultAddress 127.0.0.1\n"
        "SocketBindTight on\n"
        "Port %1\n"
        "PassivePorts %2 %3\n"
        "UseIPv6 off\n"
        "User nobody\n"
        "Group nogroup\n"
        "PidFile %4/proftpd.pid\n"
        "ScoreboardFile %4/proftpd.scoreboard\n"
        "DelayTable none\n"
        "WtmpLog off\n"
        "UseReverseDNS off\n"
        "AuthPAM off\n"
        "AuthOrder mod_auth_unix.c\n"
        "RequireValidShell off\n"
        "DefaultRoot %5\n"
        "Umask 022\n"
        "AllowOverwrite on\n"
        "AllowStoreRestart on\n"
        "ShowSymlinks on\n"
        "ModulePath %6/usr/lib/proftpd\n")
        .arg(m_port).arg(m_passiveLow).arg(m_passiveHigh)
        .arg(m_base.path(), m_root, dir);
    QString full = text;
    if (m_options.tls != 0) {
        full += QStringLiteral("LoadModule mod_tls.c\n"
                               "TLSEngine on\n"
                               "TLSRequired on\n"
                               "TLSProtocol TLSv1.2 TLSv1.3\n"
                               "TLSRSACertificateFile %1\n"
                               "TLSRSACertificateKeyFile %2\n"
                               "TLSLog %3/tls.log\n")
                    .arg(m_options.certFile, m_options.keyFile, m_base.path());
        // A TLSOptions line is written only when at least one option applies:
        // NoSessionReuseRequired when reuseRequired is false, UseImplicitSSL for tls 2.
        QStringList tlsOptions;
        if (!m_options.reuseRequired)
            tlsOptions << QStringLiteral("NoSessionReuseRequired");
        if (m_options.tls == 2)
            tlsOptions << QStringLiteral("UseImplicitSSL");
        if (!tlsOptions.isEmpty())
            full += QStringLiteral("TLSOptions ") + tlsOptions.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    if (!writeText(conf, full.toUtf8())) {
        m_error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    program = dir + QStringLiteral("/usr/sbin/proftpd");
    // -n keeps proftpd in the foreground, so the exec'd PID stays the server's.
    args = {QStringLiteral("-n"), QStringLiteral("-c"), conf};
    return true;
}

bool RealFtpServer::preparePyftpdlib(QString &program, QStringList &args)
{
    // For TLS, a generated script is run with the settings as positional arguments, in the order
    // its unpacking line names them.
    if (m_options.tls != 0) {
        // The command line has no TLS: a small script with its TLS handler.
        const QString script = m_base.path() + QStringLiteral("/tls_server.py");
        const QByteArray text =
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import TLS_FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "port, root, user, password, low, high, cert, key, implicit, dcert, dkey = sys.argv[1:]\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(user, password, root, perm='elradfmwMT')\n"
            "class H(TLS_FTPHandler):\n"
            "    certfile = cert\n"
            "    keyfile = key\n"
            "    tls_control_required = True\n"
            "    tls_data_required = True\n"
            "    passive_ports = range(int(low), int(high) + 1)\n"
            "    authorizer = a\n"
            "if dcert:\n"
            "    from OpenSSL import SSL\n"
            "    from pyftpdlib.handlers import TLS_DTPHandler\n"
            "    dctx = SSL.Context(SSL.SSLv23_METHOD)\n"
            "    dctx.use_certificate_chain_file(dcert)\n"
            "    dctx.use_privatekey_file(dkey)\n"
            "    dctx.set_session_cache_mode(SSL.SESS_CACHE_OFF)\n"
            "    class D(TLS_DTPHandler):\n"
            "        def secure_connection(self, ssl_context):\n"
            "            TLS_DTPHandler.secure_connection(self, dctx)\n"
            "    H.dtp_handler = D\n"
            "if implicit == '1':\n"
            "    class I(H):\n"
            "        def handle(self):\n"
            "            self.secure_connection(self.ssl_context)\n"
            "        def handle_ssl_established(self):\n"
            "            TLS_FTPHandler.handle(self)\n"
            "        def ftp_AUTH(self, arg):\n"
            "            self.respond('550 not supposed to be used with implicit SSL.')\n"
            "    H = I\n"
            "FTPServer(('127.0.0.1', int(port)), H).serve_forever()\n";
        if (!writeText(script, text)) {
            m_error = QStringLiteral("cannot write ") + script;
            return false;
        }
        program = QStringLiteral("/usr/bin/python3");
        // The eleven values after the script match the eleven names the script unpacks. An empty
        // dataCertFile skips the separate data-channel context.
        args = {script, QString::number(m_port), m_root, User(), Password(),
                QString::number(m_passiveLow), QString::number(m_passiveHigh), m_options.certFile,
                m_options.keyFile, m_options.tls == 2 ? QStringLiteral("1") : QStringLiteral("0"),
                m_options.dataCertFile, m_options.dataKeyFile};
        return true;
    }
    // Without TLS the pyftpdlib module runs directly: -w allows writes, -d sets the served root,
    // -u and -P the login, and -r the passive range.
    program = QStringLiteral("/usr/bin/python3");
    args = {QStringLiteral("-m"), QStringLiteral("pyftpdlib"),
            QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-w"),
            QStringLiteral("-d"), m_root,
            QStringLiteral("-u"), User(),
            QStringLiteral("-P"), Password(),
            QStringLiteral("-r"), QStringLiteral("%1-%2").arg(m_passiveLow).arg(m_passiveHigh)};
    return true;
}

// Each kind appears twice, passive then active, in allServerKinds order.
std::vector<RealServerParam> realServerParams()
{
    std::vector<RealServerParam> out;
    for (FtpServerKind kind : allServerKinds()) {
        out.push_back({kind, true});
        out.push_back({kind, false});
    }
    return out;
}

// Each kind once, passive only.
std::vector<RealServerParam> realServerParamsPassive()
{
    std::vector<RealServerParam> out;
    for (FtpServerKind kind : allServerKinds())
        out.push_back({kind, true});
    return out;
}

std::string realServerParamName(const testing::TestParamInfo<RealServerParam> &info)
{
    std::string name = serverKindName(info.param.kind).toStdString();
    // Dashes are removed, so pure-ftpd in passive mode becomes pureftpd_passive.
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name + (info.param.passive ? "_passive" : "_active");
}

// Lets gtest print a parameter as, for example, "vsftpd active".
void PrintTo(const RealServerParam &param, std::ostream *os)
{
    *os << serverKindName(param.kind).toStdString() << (param.passive ? " passive" : " active");
}

void RealServerTest::SetUp()
{
    SKIP_UNLESS_SERVER_CAN_RUN(GetParam().kind);
    // The server starts here with default options. The assertion stops the test when start failed
    // and prints the server's error.
    m_server = std::make_unique<RealFtpServer>(GetParam().kind);
    ASSERT_TRUE(m_server->ok()) << m_server->name().toStdString() << ": "
                                << m_server->error().toStdString();
}

void RealServerTest::TearDown()
{
    // Stops the server and frees its ports before the next parameter's set-up.
    m_server.reset();
}
