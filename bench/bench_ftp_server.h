#pragma once

// A pyftpdlib server on 127.0.0.1 for a benchmark: a free control port and
// a passive range above the kernel's ephemeral ports (and away from the
// blocks the tests reserve), a fresh login, the given root directory. It
// runs as its own process group, dies with this process, and is stopped by
// its PID when the object goes.

#include <QProcess>
#include <QString>

#include <memory>

class TBenchFtpServer
{
public:
    // Starts the server and waits (up to 10 s) until it greets.
    explicit TBenchFtpServer(const QString &root);
    ~TBenchFtpServer();

    bool Ok() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }
    quint16 Port() const { return m_port; }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }

private:
    bool Start(const QString &root);

    QString m_error;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    std::unique_ptr<QProcess> m_process;
};
