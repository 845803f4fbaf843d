/*
 * Runs pyftpdlib in a python3 child for a benchmark. Start picks a random block of loopback ports
 * that all bind, makes a fresh password and passes it through the environment, starts the script,
 * and polls until the server greets with 220; on any failure it leaves a reason in m_error. The
 * destructor stops the child's whole process group by negative PID.
 */
#include "bench_ftp_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Each block is one control port plus 64 passive ports. BlockCount = (65535 - 61000) / 65 = 69, so
// the last block spans 65420 to 65484.
constexpr int PassivePorts = 64;
constexpr int BlockSize = 1 + PassivePorts;
constexpr int FirstPort = 61000; // above the ephemeral range 32768-60999
constexpr int BlockCount = (65535 - FirstPort) / BlockSize;

bool PortFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

QString RandomWord()
{
    const char *letters = "abcdefghijkmnpqrstuvwxyz23456789";
    QString word;
    for (int i = 0; i < 16; ++i)
        word += QLatin1Char(letters[QRandomGenerator::global()->bounded(32)]);
    return word;
}

} // namespace

TBenchFtpServer::TBenchFtpServer(const QString &root)
{
    // Makes Ok() false whenever Start fails, even on a path that left no reason.
    if (!Start(root) && m_error.isEmpty())
        m_error = QStringLiteral("the server did not start");
}

TBenchFtpServer::~TBenchFtpServer()
{
    // SIGTERM gets 3 s before SIGKILL; a child that never started or has already exited is left
    // alone.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(3000)) {
            ::kill(-pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(3000);
        }
    }
}

bool TBenchFtpServer::Start(const QString &root)
{
    // Up to 100 random blocks are tried; a block counts only if every one of its 65 ports binds.
    for (int attempt = 0; attempt < 100 && !m_port; ++attempt) {
        const quint16 base = quint16(FirstPort + BlockSize * QRandomGenerator::global()->bounded(BlockCount));
        bool all = true;
        for (int i = 0; i < BlockSize && all; ++i)
            all = PortFree(quint16(base + i));
        if (all)
            m_port = base;
    }
    if (!m_port) {
        m_error = QStringLiteral("no free block of ports on 127.0.0.1");
        return false;
    }
    m_user = QStringLiteral("bench");
    m_password = RandomWord();
    m_process = std::make_unique<QProcess>();
    // Runs in the child before exec. Its own process group lets the negative-PID kills reach it,
    // and the parent-death signal kills it if this process dies without running the destructor.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // The password goes through the environment, not the command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BENCH_FTP_PASSWORD"), m_password);
    m_process->setProcessEnvironment(env);
    const QString script = QStringLiteral(
        "import os, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "port, root, user, low, high = sys.argv[1:]\n"
        "a = DummyAuthorizer()\n"
        "a.add_user(user, os.environ['BENCH_FTP_PASSWORD'], root, perm='elradfmwMT')\n"
        "class H(FTPHandler):\n"
        "    authorizer = a\n"
        "    passive_ports = range(int(low), int(high) + 1)\n"
        "FTPServer(('127.0.0.1', int(port)), H).serve_forever()\n");
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, QString::number(m_port), root, m_user,
                      QString::number(m_port + 1), QString::number(m_port + PassivePorts)});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run /usr/bin/python3: ") + m_process->errorString();
        return false;
    }
    // Each try waits up to 1 s to connect and 2 s for the 220 greeting, with 20 ms between tries;
    // a child that has exited ends the wait at once.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("pyftpdlib exited (is python3-pyftpdlib installed?)");
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(1000) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("220"))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("no greeting from pyftpdlib within 10 s");
    return false;
}
