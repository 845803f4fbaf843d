// TLS on a TMSocket: the handshake, the record layer and the notifications
// while TLS is on. See tm_socket_tls.h for the shape of it.

#include "ftp/tm_socket.h"
#include "ftp/tm_socket_tls.h"

#include "ftp/socket_errors.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <sys/socket.h>

namespace {

// The largest plaintext one TLS record carries; it sizes every stack buffer here, and tlsSend
// hands SSL_write at most four of it (65536 bytes) per call.
constexpr int RecordChunk = 16384;
// Caps one read event at 32 × 16384 = 524288 bytes, so a fast peer cannot keep the event loop in
// this socket.
constexpr int RawReadsPerTurn = 32;         // 512 KiB from the socket per event at most
// tlsWriteActivated reports room again only below half of this, 128 KiB.
constexpr qsizetype CipherLimit = 256 * 1024; // Send takes no more while this much waits

// Drains OpenSSL's error queue, oldest first, and joins the texts with "; "; an empty queue gives
// an empty string. Callers clear the queue before each SSL call, so only that call's errors show
// up.
QString openSslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts << QString::fromLatin1(buffer);
    }
    return texts.join(QStringLiteral("; "));
}

} // namespace

bool TMSocket::TlsActive() const
{
    return m_tls != nullptr;
}

bool TMSocket::TlsEstablished() const
{
    // False while no TLS state exists, during the handshake and after any failure.
    return m_tls && !m_tls->Handshaking && !m_tls->Failed;
}

ssl_st *TMSocket::TlsHandle() const
{
    return m_tls ? m_tls->Ssl : nullptr;
}

// Replaces any earlier TLS state, wires a new SSL object to two memory BIOs in client mode, sets
// the name or address to verify, offers the given session for resumption and queues the first
// handshake step. A setup failure is reported through tlsFail from inside this call, because
// Handshaking starts true.
void TMSocket::StartTls(ssl_ctx_st *context, const QString &peerName, ssl_session_st *resume)
{
    TlsErrorText.clear();
    // Plain bytes not taken before the switch are not part of the TLS stream.
    m_stageBegin = m_stageEnd = 0;
    // The old TMSocketTls destructor frees its SSL, and with it the BIOs that SSL owned.
    m_tls = std::make_unique<TMSocketTls>();
    ERR_clear_error();
    m_tls->Ssl = SSL_new(context);
    m_tls->In = BIO_new(BIO_s_mem());
    m_tls->Out = BIO_new(BIO_s_mem());
    // The BIOs are not yet owned by Ssl, so they are freed here; a created Ssl is freed by the
    // TMSocketTls destructor.
    if (!m_tls->Ssl || !m_tls->In || !m_tls->Out) {
        BIO_free(m_tls->In);
        BIO_free(m_tls->Out);
        m_tls->In = m_tls->Out = nullptr;
        tlsFail(QStringLiteral("TLS could not be set up"));
        return;
    }
    // An empty input BIO means "no more yet", never the end of the stream.
    BIO_set_mem_eof_return(m_tls->In, -1);
    // From here Ssl owns both BIOs, so they must not be freed separately.
    SSL_set_bio(m_tls->Ssl, m_tls->In, m_tls->Out);
    SSL_set_connect_state(m_tls->Ssl);
    const QByteArray name = peerName.toUtf8();
    // A name that does not parse as an address gets SNI and a host-name check; an IPv4 or IPv6
    // literal is checked against the certificate's IP entries instead.
    if (QHostAddress(peerName).isNull()) {
        SSL_set_tlsext_host_name(m_tls->Ssl, name.constData());
        SSL_set1_host(m_tls->Ssl, name.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_tls->Ssl), name.constData());
    }
    if (resume)
        SSL_set_session(m_tls->Ssl, resume);
    // The first flight goes out from the event loop, so OnTlsHandshake can
    // never come from inside this call.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // A changed generation means the socket was reset or reused meanwhile; a replaced or
            // failed TLS state also stops the step.
            if (generation == m_generation && m_tls && m_tls->Handshaking && !m_tls->Failed)
                tlsHandshakeStep();
        },
        Qt::QueuedConnection);
}

// Builds the error text, e.g. "TLS handshake failed (…)" with OpenSSL's detail when there is any.
// Only a failure during the handshake is reported here; a later one leaves Failed for tlsDeliver
// to report after the remaining plaintext. Needs m_tls.
void TMSocket::tlsFail(const QString &why)
{
    const QString detail = openSslErrors();
    TlsErrorText = detail.isEmpty() ? why : why + QStringLiteral(" (") + detail + QStringLiteral(")");
    // Taken before Handshaking is cleared, since that flag decides whether OnTlsHandshake is
    // raised.
    const bool handshaking = m_tls->Handshaking;
    m_tls->Failed = true;
    m_tls->Handshaking = false;
    if (handshaking) {
        // The owner closes the connection; until then it stays quiet.
        m_readNotifier->setEnabled(false);
        LastError = SocketError::TlsFailed;
        SetTimeOut(0);
        raise(OnTlsHandshake);
    }
}

void TMSocket::tlsHandshakeStep()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_tls->Ssl);
    // The error is read before tlsFlush, while the handshake's own result is still current.
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_tls->Ssl, result);
    // Sends this step's records first; false means tlsFail already ran and reported.
    if (!tlsFlush())
        return;
    if (result == 1) {
        m_tls->Handshaking = false;
        LastError = 0;
        // A false raise or a handler that dropped the TLS state ends the step before m_tls is
        // touched again.
        if (!raise(OnTlsHandshake) || !m_tls)
            return;
        // The owner's writes waited for the handshake; records that came
        // with its last flight are read now.
        m_writeNotifier->setEnabled(true);
        tlsPump();
        tlsPostDeliver();
        return;
    }
    // With memory BIOs these only mean more input is needed; after the end of the stream or a
    // socket error none will come, so the handshake fails instead of waiting forever.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (m_tls->Eof || m_tls->RawError)
            tlsFail(QStringLiteral("The connection closed during the TLS handshake"));
        return;
    }
    tlsFail(QStringLiteral("TLS handshake failed"));
}

bool TMSocket::tlsReadRaw()
{
    char buffer[RecordChunk];
    for (int i = 0; i < RawReadsPerTurn && !m_tls->Eof && !m_tls->RawError; ++i) {
        const ssize_t n = ::recv(m_handle, buffer, sizeof buffer, 0);
        if (n > 0) {
            BIO_write(m_tls->In, buffer, int(n));
            // A short read means the kernel buffer is empty, so no further recv is made only to
            // get EAGAIN.
            if (n < ssize_t(sizeof buffer))
                break;
            continue;
        }
        if (n == 0) {
            m_tls->Eof = true;
            break;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN ends this turn normally; any other errno is kept and stops all further reads.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            m_tls->RawError = errno;
        break;
    }
    return true;
}

void TMSocket::tlsPump()
{
    if (m_tls->Handshaking || m_tls->Failed)
        return;
    // Plain is reset only when fully taken, so partly read plaintext stays and new records are
    // appended after it.
    if (m_tls->PlainPos > 0 && m_tls->PlainPos == m_tls->Plain.size()) {
        m_tls->Plain.clear();
        m_tls->PlainPos = 0;
    }
    char buffer[RecordChunk];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(m_tls->Ssl, buffer, sizeof buffer);
        if (n > 0) {
            m_tls->Plain.append(buffer, n);
            continue;
        }
        const int error = SSL_get_error(m_tls->Ssl, n);
        // SSL_ERROR_ZERO_RETURN is the peer's close_notify; the want errors only mean In is empty.
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_tls->Eof = true;
        } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const QString detail = openSslErrors();
            TlsErrorText = QStringLiteral("TLS record failed") + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")"));
            m_tls->Failed = true;
        }
        break;
    }
    // Reading may have produced records to send (a key update's answer).
    tlsFlush();
}

// Moves OpenSSL's output into Cipher and sends what the socket takes. Returns false only when a
// socket error during the handshake made it call tlsFail.
bool TMSocket::tlsFlush()
{
    char buffer[RecordChunk];
    int n;
    while ((n = BIO_read(m_tls->Out, buffer, sizeof buffer)) > 0)
        m_tls->Cipher.append(buffer, n);
    while (m_tls->CipherLeft() > 0 && !m_tls->RawError) {
        const ssize_t sent = ::send(m_handle, m_tls->Cipher.constData() + m_tls->CipherPos,
                                    size_t(m_tls->CipherLeft()), MSG_NOSIGNAL);
        if (sent > 0) {
            m_tls->CipherPos += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full; the rest stays in Cipher and the write notifier resumes it
            // through tlsWriteActivated.
            m_writeNotifier->setEnabled(true);
            return true;
        }
        // A send of 0 bytes is taken as EPIPE; setting RawError ends the loop.
        m_tls->RawError = sent < 0 ? errno : EPIPE;
    }
    if (m_tls->CipherLeft() == 0) {
        m_tls->Cipher.clear();
        m_tls->CipherPos = 0;
    }
    if (m_tls->RawError && m_tls->Handshaking) {
        tlsFail(QStringLiteral("The connection failed during the TLS handshake"));
        return false;
    }
    return true;
}

void TMSocket::tlsReadActivated()
{
    tlsReadRaw();
    if (m_tls->Handshaking) {
        tlsHandshakeStep();
        // While still handshaking, reading resumes only if more bytes can come. A handshake that
        // just finished falls through; its queued delivery is dropped because tlsDeliver clears
        // DeliverPosted.
        if (!m_tls || m_tls->Handshaking || m_tls->Failed) {
            if (m_tls && m_tls->Handshaking && HandleValid())
                m_readNotifier->setEnabled(!m_tls->Eof && !m_tls->RawError);
            return;
        }
    }
    tlsPump();
    tlsDeliver();
}

// Reports in a fixed order: plaintext first, then failure, socket error, end of stream, so data
// decrypted before an error is not lost.
void TMSocket::tlsDeliver()
{
    m_tls->DeliverPosted = false;
    if (m_tls->PlainLeft() > 0) {
        // Reading pauses while plaintext waits; tlsReceive turns it back on once Plain is drained.
        m_readNotifier->setEnabled(false);
        // With no OnRead handler yet, delivery is retried every 50 ms while the same connection is
        // up.
        if (!OnRead) {
            const quint64 generation = m_generation;
            QTimer::singleShot(50, this, [this, generation] {
                if (generation == m_generation && m_tls && SocketConnected)
                    tlsDeliver();
            });
            return;
        }
        LastError = 0;
        SetTimeOut(0);
        raise(OnRead);
        return;
    }
    if (m_tls->Failed) {
        peerClosedWith(SocketError::TlsFailed);
        return;
    }
    if (m_tls->RawError) {
        peerClosed(m_tls->RawError);
        return;
    }
    if (m_tls->Eof) {
        // Its close_notify is answered: a server takes a connection closed
        // without one for a failure and drops the session it resumed, so
        // the next data connection could not resume it any more.
        tlsClose();
        peerClosed(0);
        return;
    }
    m_readNotifier->setEnabled(true);
}

// Coalesces deliveries: at most one is queued, and a direct tlsDeliver in the meantime cancels it.
void TMSocket::tlsPostDeliver()
{
    if (m_tls->DeliverPosted)
        return;
    m_tls->DeliverPosted = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_tls && SocketConnected && m_tls->DeliverPosted)
                tlsDeliver();
        },
        Qt::QueuedConnection);
}

// Returns 0 during the handshake. With Plain empty it reads and decrypts on the spot before
// copying.
int TMSocket::tlsReceive(char *buffer, int length)
{
    LastError = 0;
    if (m_tls->Handshaking)
        return 0;
    if (m_tls->PlainLeft() == 0 && !m_tls->Failed) {
        tlsReadRaw();
        tlsPump();
    }
    // E.g. length 4096 with 10000 bytes left: 4096 are copied, 5904 remain, and a delivery is
    // posted so OnRead comes again.
    const int n = int(qMin<qsizetype>(length, m_tls->PlainLeft()));
    if (n > 0) {
        memcpy(buffer, m_tls->Plain.constData() + m_tls->PlainPos, size_t(n));
        m_tls->PlainPos += n;
    }
    // As with plain sockets: told again while data is left, or of the end.
    if (m_tls->PlainLeft() > 0 || m_tls->Eof || m_tls->RawError || m_tls->Failed)
        tlsPostDeliver();
    else
        m_readNotifier->setEnabled(true);
    return n;
}

// Returns the plaintext bytes taken, at most 65536, or 0 with LastError set; WouldBlock is only
// set when ReportWouldBlock is on.
int TMSocket::tlsSend(const char *buffer, int length)
{
    LastError = 0;
    if (m_tls->Failed) {
        LastError = SocketError::TlsFailed;
        return 0;
    }
    if (m_tls->Handshaking || m_tls->ShutdownPending) {
        if (ReportWouldBlock)
            LastError = SocketError::WouldBlock;
        return 0;
    }
    // A full backlog is flushed first; if 256 KiB or more still waits, the call refuses and waits
    // for the write notifier.
    if (m_tls->CipherLeft() >= CipherLimit)
        tlsFlush();
    if (m_tls->RawError) {
        LastError = socketErrorFromErrno(m_tls->RawError);
        return 0;
    }
    if (m_tls->CipherLeft() >= CipherLimit) {
        m_writeNotifier->setEnabled(true);
        if (ReportWouldBlock)
            LastError = SocketError::WouldBlock;
        return 0;
    }
    // The caller sends the rest again: a 100000-byte buffer takes two calls, 65536 then 34464.
    const int chunk = qMin(length, 4 * RecordChunk);
    ERR_clear_error();
    const int written = SSL_write(m_tls->Ssl, buffer, chunk);
    if (written <= 0) {
        TlsErrorText = QStringLiteral("TLS write failed (") + openSslErrors() + QLatin1Char(')');
        LastError = SocketError::TlsFailed;
        return 0;
    }
    // Bytes the socket does not take stay in Cipher but still count as written.
    tlsFlush();
    if (m_tls->RawError) {
        LastError = socketErrorFromErrno(m_tls->RawError);
        return 0;
    }
    return written;
}

// Half-closes: close_notify, then SHUT_WR once Cipher is empty. Otherwise ShutdownPending defers
// SHUT_WR to tlsWriteActivated and makes tlsSend refuse meanwhile.
void TMSocket::tlsShutdownSend()
{
    LastError = 0;
    if (!m_tls->Handshaking && !m_tls->Failed) {
        ERR_clear_error();
        SSL_shutdown(m_tls->Ssl); // queues close_notify
        tlsFlush();
    }
    if (m_tls->CipherLeft() > 0) {
        m_tls->ShutdownPending = true;
        return;
    }
    if (::shutdown(m_handle, SHUT_WR) != 0)
        LastError = socketErrorFromErrno(errno);
}

// Returns whether the owner may be told it can write; never while a shutdown is pending, during
// the handshake or after a failure.
bool TMSocket::tlsWriteActivated()
{
    tlsFlush();
    if (!m_tls)
        return false;
    if (m_tls->ShutdownPending) {
        if (m_tls->CipherLeft() == 0) {
            m_tls->ShutdownPending = false;
            ::shutdown(m_handle, SHUT_WR);
        }
        return false;
    }
    if (m_tls->Handshaking || m_tls->Failed)
        return false;
    // Room again once half the backlog is out (the rest goes on from the
    // notifier), so the socket never runs dry while the owner is told.
    return m_tls->CipherLeft() < CipherLimit / 2;
}

// Skips a close_notify that was already sent, e.g. by tlsShutdownSend, and clears errors at the
// end so they do not show up in a later openSslErrors.
void TMSocket::tlsClose()
{
    // A last close_notify, if the socket takes it at once; nothing waits.
    if (m_tls->Handshaking || m_tls->Failed || m_tls->RawError)
        return;
    ERR_clear_error();
    if (!(SSL_get_shutdown(m_tls->Ssl) & SSL_SENT_SHUTDOWN))
        SSL_shutdown(m_tls->Ssl);
    tlsFlush();
    ERR_clear_error();
}
