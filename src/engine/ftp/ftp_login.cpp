// Greeting, proxy schemes, USER/PASS/ACCT, server-type detection, the resume
// probe and the first working directory.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"

namespace {

QChar replyKind(const QString &reply)
{
    // An empty reply gives a null QChar, which matches no reply class.
    return reply.isEmpty() ? QChar() : reply.at(0);
}

} // namespace

void TMFtp::SendFirstLoginCommand()
{
    // The proxy scheme picks both the first command and the state its reply is handled in.
    const TMFtpProxyLogin first = ProxyFirstCommand(m_proxy.Type, m_server, m_port, m_username,
                                                    m_proxy.Username);
    SendCommand(first.Command, first.NextState);
}

bool TMFtp::WantFeatures() const
{
    // FEAT is asked when configured, and always with TLS or an IPv6 target.
    return m_askFeatures || m_tls.Mode != tlsNone || m_control.TargetIsIPv6();
}

void TMFtp::AfterLogin()
{
    // A feature list that is already known is not asked for again.
    if (WantFeatures() && !m_features.Known) {
        SendCommand(QStringLiteral("FEAT"), FtpState::Feat);
        return;
    }
    AfterFeatures();
}

void TMFtp::FeatReply()
{
    m_features = ParseFeatReply(m_wire.ReplyLines);
    // The reply to OPTS UTF8 ON is not checked: the OptsUtf8 state goes on to AfterFeatures
    // whatever its code.
    if (m_features.Utf8)
        SendCommand(QStringLiteral("OPTS UTF8 ON"), FtpState::OptsUtf8);
    else
        AfterFeatures();
}

void TMFtp::AfterFeatures()
{
    // PBSZ is sent only with TLS and only until DataProtected is set; otherwise setup goes
    // straight on.
    if (m_tls.Mode != tlsNone && !m_tls.DataProtected) {
        SendCommand(QStringLiteral("PBSZ 0"), FtpState::Pbsz);
        return;
    }
    StartSessionSetup();
}

void TMFtp::StartSessionSetup()
{
    // Both paths end in the REST 100 probe; SYST runs only while the server type is still
    // auto-detected.
    if (m_serverType == ftpstAutoDetect)
        SendCommand(QStringLiteral("SYST"), FtpState::Syst);
    else
        SendCommand(QStringLiteral("REST 100"), FtpState::RestProbe);
}

void TMFtp::LoginComplete(const QString &directory, bool convert)
{
    m_currentDirectory = directory;
    // Only paths from PWD are converted; a path quoted in the CWD reply is taken as is.
    if (convert && (m_serverType == ftpstNetTerm || m_serverType == ftpstServU))
        m_currentDirectory = ConvertDosDirectory(directory);
    Info(ftpiLoggedIn);
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::AskIfEmpty(TMFtpInfoNeeded need, QString &value)
{
    if (value.isEmpty())
        Ask(need, value);
}

void TMFtp::HandleLoginReply(const QString &reply)
{
    const QChar kind = replyKind(reply);
    // 2xx counts as done, 3xx as the server asking for more.
    const bool ok = kind == QLatin1Char('2');
    const bool more = kind == QLatin1Char('3');
    switch (m_state) {
    case FtpState::Greeting:
        GreetingReply(reply, ok);
        break;
    case FtpState::ProxyOpen:
    case FtpState::ProxyHost:
        // OPEN is taken with 2xx, HOST with 3xx.
        if (m_state == FtpState::ProxyOpen ? ok : more)
            SendCommand(QStringLiteral("USER ") + m_username, FtpState::User);
        else
            Fail(ftpeGreetingRefused);
        break;
    case FtpState::ProxyUser:
    case FtpState::ProxyPass:
        ProxyLoginReply(ok, more);
        break;
    case FtpState::ProxySite:
        if (ok)
            SendCommand(QStringLiteral("USER ") + m_username, FtpState::User);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case FtpState::User:
    case FtpState::Pass:
    case FtpState::Acct:
        UserLoginReply(ok, more);
        break;
    case FtpState::AuthTls:
        AuthTlsReply(reply);
        break;
    case FtpState::Feat:
        FeatReply();
        break;
    case FtpState::OptsUtf8:
        AfterFeatures();
        break;
    case FtpState::Pbsz:
    case FtpState::Prot:
        ProtectionReply(reply);
        break;
    case FtpState::Syst:
        m_serverType = DetectServerType(reply, m_serverType);
        SendCommand(QStringLiteral("REST 100"), FtpState::RestProbe);
        break;
    case FtpState::RestProbe:
        RestProbeReply(reply, more);
        break;
    case FtpState::RestReset:
        // The REST 0 reply code is not checked. Without an initial directory, PWD gives the
        // starting directory.
        if (m_initialDirectory.isEmpty())
            SendCommand(QStringLiteral("PWD"), FtpState::Pwd);
        else
            SendCommand(QStringLiteral("CWD ") + m_initialDirectory, FtpState::InitialCwd);
        break;
    case FtpState::InitialCwd: {
        bool quoted = false;
        // A CWD reply that quotes the path, such as '250 "/pub" is current', is used directly.
        // Without a quoted path, PWD is sent to learn it.
        const QString path = QuotedPath(reply, &quoted);
        if (ok && quoted)
            LoginComplete(path, false);
        else
            SendCommand(QStringLiteral("PWD"), FtpState::Pwd);
        break;
    }
    case FtpState::Pwd:
        if (ok)
            LoginComplete(QuotedPath(reply), true);
        else
            Fail(ftpeUnexpectedReply);
        break;
    default:
        break;
    }
}

void TMFtp::GreetingReply(const QString &reply, bool ok)
{
    // Set before the checks, so it is also in place when the greeting is refused.
    m_pendingEvent = peLoggedIn;
    if (!ok) {
        Fail(ftpeGreetingRefused);
        return;
    }
    AskIfEmpty(niUsername, m_username);
    // ProxyFirstCommand reads m_server and m_port, so the saved target goes back into them before
    // the first login command. The NetTerm check runs only when no proxy was in use.
    if (m_proxy.Type != proxyNone && m_proxy.InUse) {
        SetServer(m_proxy.SavedServer);
        m_port = m_proxy.SavedPort;
        m_proxy.InUse = false;
    } else if (m_serverType == ftpstAutoDetect && reply.contains(QLatin1String("NetTerm FTP server"))) {
        m_serverType = ftpstNetTerm;
    }
    // With explicit TLS, AUTH TLS goes first and the login commands wait for its reply.
    if (m_tls.Mode == tlsExplicit && !m_control.TlsActive()) {
        SendCommand(QStringLiteral("AUTH TLS"), FtpState::AuthTls);
        return;
    }
    SendFirstLoginCommand();
}

void TMFtp::ProxyLoginReply(bool ok, bool more)
{
    if (m_state == FtpState::ProxyUser)
        AskIfEmpty(niUsername, m_proxy.Username);
    // 2xx after the proxy USER or PASS sends SITE with the target. A 3xx after the proxy PASS
    // counts as failure.
    if (ok) {
        SendCommand(QStringLiteral("SITE ") + m_server, FtpState::ProxySite);
    } else if (more && m_state == FtpState::ProxyUser) {
        AskIfEmpty(niPassword, m_proxy.Password);
        SendCommand(QStringLiteral("PASS ") + m_proxy.Password, FtpState::ProxyPass);
    } else {
        Fail(ftpeLoginFailed);
    }
}

void TMFtp::UserLoginReply(bool ok, bool more)
{
    // Each 3xx asks for the next credential in the order USER, PASS, ACCT; a 3xx after ACCT fails.
    if (ok) {
        AfterLogin();
    } else if (more && m_state == FtpState::User) {
        AskIfEmpty(niPassword, m_password);
        SendCommand(QStringLiteral("PASS ") + m_password, FtpState::Pass);
    } else if (more && m_state == FtpState::Pass) {
        AskIfEmpty(niAccount, m_account);
        SendCommand(QStringLiteral("ACCT ") + m_account, FtpState::Acct);
    } else {
        Fail(ftpeLoginFailed);
    }
}

void TMFtp::RestProbeReply(const QString &reply, bool more)
{
    // The probe runs before any TYPE, in ASCII mode, where some servers
    // refuse REST although they resume binary transfers; such a refusal
    // names the mode and does not count against resuming.
    const bool asciiOnlyRefusal = reply.startsWith(QLatin1String("501"))
        && reply.contains(QLatin1String("ASCII"), Qt::CaseInsensitive);
    // A 3xx to REST 100, such as 350, means the server takes an offset. Any other reply, except
    // the ASCII refusal, means no resume.
    m_abilities.CanResume = more || asciiOnlyRefusal;
    Info(m_abilities.CanResume ? ftpiCanResume : ftpiCannotResume);
    // REST 0 puts the offset back, so the probe does not shift the next transfer.
    SendCommand(QStringLiteral("REST 0"), FtpState::RestReset);
}
