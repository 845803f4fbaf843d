// TLS of a session: AUTH TLS or implicit TLS on the control connection, the
// certificate check and question, PBSZ/PROT, and TLS on each data connection
// resuming the control connection's session.

#include "ftp/tm_ftp.h"

#include "ftp/socket_errors.h"

#include <QHostAddress>

#include <openssl/ssl.h>

namespace {

QString peerName(const QString &server)
{
    QString name = server;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

} // namespace

void TMFtp::SetTrustedFingerprint(const QString &fingerprint)
{
    m_tls.Trusted = NormalizeFingerprint(fingerprint);
}

bool TMFtp::TlsRefusedWithProxy()
{
    if (m_tls.Mode == tlsNone || m_proxy.Type == proxyNone || m_proxy.Server.trimmed().isEmpty())
        return false;
    // Through an FTP proxy the TLS session would end at the proxy, not at
    // the server whose certificate is checked: refused rather than half safe.
    m_errorText = QStringLiteral("TLS does not work through an FTP proxy: "
                                 "connect without the proxy, or choose plain FTP for this site");
    m_lastErrorCode = ftpeTlsFailed;
    m_succeeded = false;
    Error(ftpeTlsFailed);
    PostReady();
    return true;
}

ssl_ctx_st *TMFtp::TlsContext()
{
    if (!m_tls.Context) {
        m_tls.Context = NewClientTlsContext();
        if (m_tls.Context) {
            SSL_CTX_set_app_data(m_tls.Context, this);
            SSL_CTX_sess_set_new_cb(m_tls.Context, &TMFtp::NewTlsSession);
        }
    }
    return m_tls.Context;
}

int TMFtp::NewTlsSession(ssl_st *ssl, ssl_session_st *session)
{
    constexpr int MaxSessions = 8;
    auto *self = static_cast<TMFtp *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // Sessions of this session's own connections only (a data connection's
    // comes from resuming the control connection's).
    if (!self || (ssl != self->m_control.TlsHandle() && ssl != self->m_data.TlsHandle()))
        return 0;
    QList<ssl_session_st *> &sessions = self->m_tls.Sessions;
    sessions.append(session);
    while (sessions.size() > MaxSessions)
        SSL_SESSION_free(sessions.takeFirst());
    return 1; // the reference is kept
}

void TMFtp::ForgetTlsSession()
{
    for (ssl_session_st *session : std::as_const(m_tls.Sessions))
        SSL_SESSION_free(session);
    m_tls.Sessions.clear();
    m_tls.DataProtected = false;
    m_tls.Certificate = {};
}

void TMFtp::StartControlTls()
{
    ssl_ctx_st *context = TlsContext();
    if (!context) {
        m_errorText = QStringLiteral("TLS could not be set up");
        m_connect.RetryCounter = -1;
        Fail(ftpeTlsFailed);
        return;
    }
    // Nothing the server sent in clear before the handshake may be read as
    // if it had come under TLS.
    m_wire.ReplyBuffer.clear();
    m_wire.MultiLine = false;
    SetState(FtpState::TlsHandshake);
    m_control.StartTls(context, peerName(m_server), nullptr);
    ArmReplyCountdown();
}

void TMFtp::AuthTlsReply(const QString &reply)
{
    if (reply.startsWith(QLatin1String("234"))) {
        StartControlTls();
        return;
    }
    // Never on in clear: the user chose TLS. The text is the server's
    // reply; the owner says how to choose plain FTP (STR_TLSREFUSED).
    m_errorText = reply.left(200);
    m_connect.RetryCounter = -1;
    Fail(ftpeTlsRefused);
}

void TMFtp::ControlTlsDone()
{
    if (m_control.LastError != 0) {
        m_errorText = m_control.TlsErrorText;
        m_connect.RetryCounter = -1;
        Fail(ftpeTlsFailed);
        return;
    }
    CheckCertificate();
}

void TMFtp::CheckCertificate()
{
    m_tls.Certificate = PeerCertificate(m_control.TlsHandle());
    const TMFtpCertificate &cert = m_tls.Certificate;
    if (cert.Fingerprint.isEmpty()) {
        RefuseCertificate(QStringLiteral("The server sent no certificate."));
        return;
    }
    if (!m_tls.Trusted.isEmpty()) {
        if (cert.Fingerprint == m_tls.Trusted) {
            CertificateAccepted();
            return;
        }
        RefuseCertificate(QStringLiteral("The server's certificate has changed since it was trusted: "
                                         "this may be an attack (someone between you and the server). "
                                         "Trusted: %1; now: %2 (subject %3, issuer %4).")
                              .arg(m_tls.Trusted, cert.Fingerprint, cert.Subject, cert.Issuer));
        return;
    }
    if (cert.Verified) {
        CertificateAccepted();
        return;
    }
    if (OnCertificateQuestion) {
        // The question stays open without a time limit of ours: the user
        // may take a while. The server may hang up meanwhile.
        SetState(FtpState::CertificateWait);
        m_control.SetTimeOut(0);
        OnCertificateQuestion(this, cert);
        return;
    }
    RefuseCertificate(QStringLiteral("The server's certificate could not be verified (%1). "
                                     "SHA-256 fingerprint %2, subject %3, issuer %4, valid %5 to %6. "
                                     "Trust it only if this is the server's own certificate.")
                          .arg(cert.Problem, cert.Fingerprint, cert.Subject, cert.Issuer,
                               cert.NotBefore.toString(Qt::ISODate), cert.NotAfter.toString(Qt::ISODate)));
}

void TMFtp::AnswerCertificate(bool trust)
{
    if (m_state != FtpState::CertificateWait)
        return;
    if (!trust) {
        RefuseCertificate(QStringLiteral("The server's certificate was not trusted (SHA-256 fingerprint %1).")
                              .arg(m_tls.Certificate.Fingerprint));
        return;
    }
    m_tls.Trusted = m_tls.Certificate.Fingerprint;
    CertificateAccepted();
}

void TMFtp::RefuseCertificate(const QString &text)
{
    m_errorText = text;
    m_connect.RetryCounter = -1;
    Fail(ftpeCertificateRefused);
}

void TMFtp::CertificateAccepted()
{
    if (m_tls.Mode == tlsImplicit) {
        // The greeting comes under TLS now.
        SetState(FtpState::Greeting);
        ArmReplyCountdown();
        return;
    }
    SendFirstLoginCommand();
}

void TMFtp::ProtectionReply(const QString &reply)
{
    const bool ok = reply.startsWith(QLatin1Char('2'));
    if (m_state == FtpState::Pbsz && ok) {
        SendCommand(QStringLiteral("PROT P"), FtpState::Prot);
        return;
    }
    if (!ok) {
        m_errorText = QStringLiteral("The server refused to protect the data connections (%1)")
                          .arg(reply.left(200));
        m_connect.RetryCounter = -1;
        Fail(ftpeTlsFailed);
        return;
    }
    m_tls.DataProtected = true;
    StartSessionSetup();
}

void TMFtp::StartDataTls()
{
    ssl_session_st *session = m_tls.Sessions.isEmpty() ? nullptr : m_tls.Sessions.last();
    const bool singleUse = session && SSL_SESSION_get_protocol_version(session) == TLS1_3_VERSION;
    m_data.StartTls(TlsContext(), peerName(m_server), session);
    if (singleUse) {
        // The connection holds a reference of its own.
        m_tls.Sessions.removeLast();
        SSL_SESSION_free(session);
    }
}

void TMFtp::DataTlsDone()
{
    if (m_transfer.Stop)
        return;
    if (m_data.LastError != 0) {
        m_errorText = QStringLiteral("TLS on the data connection failed: ") + m_data.TlsErrorText;
        Fail(ftpeTlsFailed);
        return;
    }
    if (SSL_session_reused(m_data.TlsHandle()))
        return;
    // Not resumed: then it must at least be the same server.
    const TMFtpCertificate cert = PeerCertificate(m_data.TlsHandle());
    if (cert.Fingerprint != m_tls.Certificate.Fingerprint) {
        m_errorText = QStringLiteral("The data connection showed another certificate than the "
                                     "control connection (%1): this may be an attack.")
                          .arg(cert.Fingerprint);
        Fail(ftpeTlsFailed);
    }
}
