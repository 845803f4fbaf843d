// Greeting, proxy schemes, USER/PASS/ACCT, server-type detection, the resume
// probe and the first working directory.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"

namespace {

QChar replyKind(const QString &reply)
{
    return reply.isEmpty() ? QChar() : reply.at(0);
}

} // namespace

void TMFtp::SendFirstLoginCommand()
{
    const TMFtpProxyLogin first = ProxyFirstCommand(m_proxyType, m_server, m_port, m_username,
                                                    m_proxyUsername);
    SendCommand(first.Command, first.NextState);
}

void TMFtp::AfterLogin()
{
    if (m_serverType == ftpstAutoDetect)
        SendCommand(QStringLiteral("SYST"), 5);
    else
        SendCommand(QStringLiteral("REST 100"), 110);
}

void TMFtp::LoginComplete(const QString &directory, bool convert)
{
    m_currentDirectory = directory;
    if (convert && (m_serverType == ftpstNetTerm || m_serverType == ftpstServU))
        m_currentDirectory = ConvertDosDirectory(directory);
    Info(ftpiLoggedIn);
    m_state = IdleState;
    FinishOperation();
}

void TMFtp::HandleLoginReply(const QString &reply)
{
    const QChar kind = replyKind(reply);
    const bool ok = kind == QLatin1Char('2');
    const bool more = kind == QLatin1Char('3');
    auto ask = [this](TMFtpInfoNeeded need, QString &value) {
        if (value.isEmpty())
            Ask(need, value);
    };

    switch (m_state) {
    case 0: // greeting
        m_pendingEvent = peLoggedIn;
        if (!ok) {
            Fail(ftpeGreetingRefused);
            return;
        }
        ask(niUsername, m_username);
        if (m_proxyType != proxyNone && m_proxyInUse) {
            SetServer(m_savedServer);
            m_port = m_savedPort;
            m_proxyInUse = false;
        } else if (m_serverType == ftpstAutoDetect
                   && reply.contains(QLatin1String("NetTerm FTP server"))) {
            m_serverType = ftpstNetTerm;
        }
        SendFirstLoginCommand();
        break;
    case 900: // OPEN
        if (ok)
            SendCommand(QStringLiteral("USER ") + m_username, 1);
        else
            Fail(ftpeGreetingRefused);
        break;
    case 901: // HOST
        if (more)
            SendCommand(QStringLiteral("USER ") + m_username, 1);
        else
            Fail(ftpeGreetingRefused);
        break;
    case 910: // proxy USER
        ask(niUsername, m_proxyUsername);
        if (ok) {
            SendCommand(QStringLiteral("SITE ") + m_server, 912);
        } else if (more) {
            ask(niPassword, m_proxyPassword);
            SendCommand(QStringLiteral("PASS ") + m_proxyPassword, 911);
        } else {
            Fail(ftpeLoginFailed);
        }
        break;
    case 911: // proxy PASS
        if (ok)
            SendCommand(QStringLiteral("SITE ") + m_server, 912);
        else
            Fail(ftpeLoginFailed);
        break;
    case 912: // SITE
        if (ok)
            SendCommand(QStringLiteral("USER ") + m_username, 1);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 1: // USER
        if (ok) {
            AfterLogin();
        } else if (more) {
            ask(niPassword, m_password);
            SendCommand(QStringLiteral("PASS ") + m_password, 2);
        } else {
            Fail(ftpeLoginFailed);
        }
        break;
    case 2: // PASS
        if (ok) {
            AfterLogin();
        } else if (more) {
            ask(niAccount, m_account);
            SendCommand(QStringLiteral("ACCT ") + m_account, 3);
        } else {
            Fail(ftpeLoginFailed);
        }
        break;
    case 3: // ACCT
        if (ok)
            AfterLogin();
        else
            Fail(ftpeLoginFailed);
        break;
    case 5: // SYST
        m_serverType = DetectServerType(reply, m_serverType);
        SendCommand(QStringLiteral("REST 100"), 110);
        break;
    case 110: { // REST 100
        // The probe runs before any TYPE, in ASCII mode, where some servers
        // refuse REST although they resume binary transfers; such a refusal
        // names the mode and does not count against resuming.
        const bool asciiOnlyRefusal = reply.startsWith(QLatin1String("501"))
            && reply.contains(QLatin1String("ASCII"), Qt::CaseInsensitive);
        m_canResume = more || asciiOnlyRefusal;
        Info(m_canResume ? ftpiCanResume : ftpiCannotResume);
        SendCommand(QStringLiteral("REST 0"), 111);
        break;
    }
    case 111: // REST 0
        if (m_initialDirectory.isEmpty())
            SendCommand(QStringLiteral("PWD"), 6);
        else
            SendCommand(QStringLiteral("CWD ") + m_initialDirectory, 112);
        break;
    case 112: { // CWD
        bool quoted = false;
        const QString path = QuotedPath(reply, &quoted);
        if (ok && quoted)
            LoginComplete(path, false);
        else
            SendCommand(QStringLiteral("PWD"), 6);
        break;
    }
    case 6: // PWD
        if (ok)
            LoginComplete(QuotedPath(reply), true);
        else
            Fail(ftpeUnexpectedReply);
        break;
    default:
        break;
    }
}
