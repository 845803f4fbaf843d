#include "ftp/tm_socket.h"

#include "ftp/socket_errors.h"
#include "ftp/tm_socket_tls.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <utility>

// --- Data -------------------------------------------------------------------

quint16 TMSocket::filterWouldBlock(int err)
{
    const quint16 code = socketErrorFromErrno(err);
    if (code == SocketError::WouldBlock && !ReportWouldBlock)
        return 0;
    return code;
}

int TMSocket::Send(const char *buffer, int length)
{
    if (length <= 0) {
        LastError = HandleValid() ? 0 : SocketError::NotASocket;
        return 0;
    }
    if (m_tls && HandleValid())
        return tlsSend(buffer, length);
    const ssize_t n = ::send(m_handle, buffer, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) {
        LastError = 0;
        return int(n);
    }
    const int err = errno;
    if ((err == EAGAIN || err == EWOULDBLOCK) && SocketConnected)
        m_writeNotifier->setEnabled(true); // OnWrite when there is room again
    LastError = filterWouldBlock(err);
    return 0;
}

int TMSocket::SendUrgent(const char *buffer, int length)
{
    if (length <= 0) {
        LastError = HandleValid() ? 0 : SocketError::NotASocket;
        return 0;
    }
    if (m_tls) {
        // An urgent byte outside the records would break the TLS stream.
        LastError = SocketError::OperationNotSupported;
        return 0;
    }
    const ssize_t n = ::send(m_handle, buffer, size_t(length), MSG_OOB | MSG_NOSIGNAL);
    if (n >= 0) {
        LastError = 0;
        return int(n);
    }
    const int err = errno;
    if ((err == EAGAIN || err == EWOULDBLOCK) && SocketConnected)
        m_writeNotifier->setEnabled(true);
    LastError = filterWouldBlock(err);
    return 0;
}

int TMSocket::Receive(char *buffer, int length)
{
    if (length <= 0) {
        LastError = HandleValid() ? 0 : SocketError::NotASocket;
        return 0;
    }
    if (m_tls && HandleValid() && SocketConnected)
        return tlsReceive(buffer, length);
    if (const int staged = stagedSize(); staged > 0) {
        int n = qMin(staged, length);
        std::memcpy(buffer, m_stage.get() + m_stageBegin, size_t(n));
        m_stageBegin += n;
        LastError = 0;
        if (stagedSize() > 0) {
            if (m_raisingRead)
                m_stageTakenInRaise = true;
            else
                raiseForStagedLater();
            return n;
        }
        // A full stage may have more behind it: a large read goes on with
        // what waits. The end of the stream or an error met there belongs
        // to the next notification, after these bytes.
        if (n < length && m_stageEnd == StageSize) {
            const ssize_t more = ::recv(m_handle, buffer + n, size_t(length - n), 0);
            if (more > 0)
                n += int(more);
            else if (more < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                m_stageError = errno;
        }
        if (SocketConnected && !m_ignoringIncoming)
            m_readNotifier->setEnabled(true);
        return n;
    }
    const ssize_t n = ::recv(m_handle, buffer, size_t(length), 0);
    const int err = n < 0 ? errno : 0;
    // The owner has looked at the data: tell it again if more waits (or
    // when the peer closes).
    if (SocketConnected && HandleValid() && !m_ignoringIncoming)
        m_readNotifier->setEnabled(true);
    if (n >= 0) {
        LastError = 0;
        return int(n);
    }
    LastError = filterWouldBlock(err);
    return 0;
}

void TMSocket::ShutdownSend()
{
    if (!HandleValid())
        return;
    if (m_tls) {
        tlsShutdownSend();
        return;
    }
    LastError = ::shutdown(m_handle, SHUT_WR) == 0 ? 0 : socketErrorFromErrno(errno);
}

void TMSocket::IgnoreIncoming()
{
    if (!HandleValid() || m_tls)
        return;
    m_readNotifier->setEnabled(false);
    m_exceptionNotifier->setEnabled(false);
    m_ignoringIncoming = true;
}

quint16 TMSocket::ConnectionError()
{
    if (!HandleValid())
        return LastError; // peerClosed kept the reason
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        LastError = socketErrorFromErrno(error);
    return LastError;
}

// --- Notifications ----------------------------------------------------------

void TMSocket::onReadActivated()
{
    if (!HandleValid())
        return;
    if (m_listening) {
        m_readNotifier->setEnabled(false);
        if (!OnAccept) {
            lookAgainLater();
            return;
        }
        LastError = 0;
        raise(OnAccept);
        return;
    }
    if (!SocketConnected)
        return;
    if (m_tls) {
        tlsReadActivated();
        return;
    }

    // An error met reading on behind the stage, now that its bytes are out.
    if (m_stageError != 0 && m_stageGeneration == m_generation) {
        const int err = std::exchange(m_stageError, 0);
        peerClosed(err);
        return;
    }
    if (!OnRead) {
        // Nobody takes the bytes yet: peek, so that they stay where they
        // are and the end of the stream still comes after them.
        char probe;
        const ssize_t n = ::recv(m_handle, &probe, 1, MSG_PEEK);
        if (n > 0) {
            m_readNotifier->setEnabled(false);
            lookAgainLater();
            return;
        }
        if (n == 0) {
            peerClosed(0);
            return;
        }
        const int err = errno;
        if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
            peerClosed(err);
        return;
    }

    // What arrived is read at once into the stage, where Receive finds it:
    // one system call per arrival, where a peek (to tell bytes from the end
    // of the stream) and the owner's read took two. The end of the stream
    // is still reported only after every byte before it reached the owner.
    if (stagedSize() == 0) {
        if (!m_stage)
            m_stage = std::make_unique<char[]>(StageSize);
        const ssize_t n = ::recv(m_handle, m_stage.get(), StageSize, 0);
        if (n == 0) {
            peerClosed(0);
            return;
        }
        if (n < 0) {
            const int err = errno;
            if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
                peerClosed(err);
            return;
        }
        m_stageBegin = 0;
        m_stageEnd = int(n);
        m_stageError = 0;
        m_stageGeneration = m_generation;
    }
    m_readNotifier->setEnabled(false);
    LastError = 0;
    // Any arrival of data ends a running time-out. Cleared before the
    // owner reads, so a time-out the owner arms from its handler (the
    // wait for the reply to a command it sends there) stays armed.
    SetTimeOut(0);
    // An owner that took only part of the stage is told again at once, as
    // long as it goes on taking: the kernel would have told it again too.
    const quint64 generation = m_generation;
    for (;;) {
        m_stageTakenInRaise = false;
        m_raisingRead = true;
        if (!raise(OnRead))
            return;
        m_raisingRead = false;
        if (!m_stageTakenInRaise || generation != m_generation || stagedSize() == 0 || !SocketConnected
            || m_ignoringIncoming || m_tls || !OnRead)
            return;
        LastError = 0;
    }
}

int TMSocket::stagedSize() const
{
    return m_stageGeneration == m_generation && HandleValid() ? m_stageEnd - m_stageBegin : 0;
}

void TMSocket::raiseForStagedLater()
{
    // The owner took part of what arrived outside its read handler: it is
    // told again from the event loop, as the read notification would tell
    // it of bytes still waiting.
    if (m_stageRaisePosted)
        return;
    m_stageRaisePosted = true;
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired())
                return;
            m_stageRaisePosted = false;
            if (stagedSize() == 0 || !SocketConnected || m_ignoringIncoming || m_tls || !OnRead)
                return;
            LastError = 0;
            raise(OnRead);
        },
        Qt::QueuedConnection);
}

void TMSocket::lookAgainLater()
{
    // Nobody is listening for the arrival yet. The notification is level-
    // triggered, so it would fire again at once; look again a little later
    // in case a handler has been attached by then, rather than spin or drop
    // the news for good.
    const quint64 generation = m_generation;
    QTimer::singleShot(50, this, [this, generation] {
        if (generation == m_generation && HandleValid() && (SocketConnected || m_listening) && !m_ignoringIncoming)
            m_readNotifier->setEnabled(true);
    });
}

void TMSocket::onWriteActivated()
{
    if (!HandleValid())
        return;
    if (m_connecting) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        const quint64 generation = m_generation;
        const std::shared_ptr<bool> alive = m_alive;
        onConnectResult(error);
        // A connection that has just opened has room to send: its one
        // OnWrite follows OnConnect at once rather than after another turn
        // of the event loop (a TLS handshake started meanwhile waits for
        // the notifier as before).
        if (error != 0 || !*alive || generation != m_generation || m_tls || !SocketConnected
            || !m_writeNotifier->isEnabled())
            return;
    }
    m_writeNotifier->setEnabled(false);
    if (!SocketConnected)
        return;
    if (m_tls && !tlsWriteActivated())
        return;
    LastError = 0;
    raise(OnWrite);
}

void TMSocket::onExceptionActivated()
{
    if (!HandleValid())
        return;
    if (m_tls) {
        m_exceptionNotifier->setEnabled(false);
        return;
    }
    char byte;
    const ssize_t n = ::recv(m_handle, &byte, 1, MSG_OOB);
    if (n == 1) {
        m_urgentByte = byte;
        raise(OnUrgent);
        return;
    }
    const int err = n < 0 ? errno : 0;
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
        return; // the mark arrived ahead of its byte
    // Nothing urgent to read after all: stop listening for it rather than
    // spin on the notification.
    m_exceptionNotifier->setEnabled(false);
}

// --- Posted messages --------------------------------------------------------

void TMSocket::PostMessage(quint32 message, quintptr wParam, qintptr lParam)
{
    const TMSocketMessage m{message, wParam, lParam};
    QMetaObject::invokeMethod(this, [this, m] { deliverMessage(m); }, Qt::QueuedConnection);
}

void TMSocket::deliverMessage(const TMSocketMessage &message)
{
    if (message.Msg <= LastReservedMessage || !OnMessage)
        return;
    TMessageEvent handler = OnMessage;
    handler(this, message);
}
