/*
 * Runs the data channel of a scripted FTP server. openPassiveListener or withData sets up a
 * connection, onDataConnection adopts each arriving socket as m_data, and an action queued by
 * withData runs once a fresh connection exists. sendData and collectUpload move the bytes, and
 * dataFinished ends the transfer and resumes a script that was waiting on it. The flags
 * m_dataFresh, m_dataActive, m_receiving and m_dataDone are shared by these calls and decide which
 * socket events still count.
 */
#include "support/scripted_ftp_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// --- Data connection ----------------------------------------------------------

void ScriptedFtpServer::openPassiveListener()
{
    m_passive = true;
    // Any socket accepted before this PASV belongs to an earlier transfer, so it must not satisfy
    // the next withData.
    m_dataFresh = false;
    if (m_dataListener) {
        // deleteLater defers deletion to the event loop, so a listener whose signal is still being
        // handled is not destroyed under it.
        m_dataListener->close();
        m_dataListener->deleteLater();
    }
    m_dataListener = new QTcpServer(this);
    // Port 0 lets the system choose a free local port.
    m_dataListener->listen(QHostAddress::LocalHost, 0);
    // The listener is captured by value, so the lambda drains the listener that fired rather than
    // whichever one is current, and the loop takes every pending connection.
    connect(m_dataListener, &QTcpServer::newConnection, this, [this, listener = m_dataListener] {
        while (QTcpSocket *socket = listener->nextPendingConnection())
            onDataConnection(socket);
    });
}

void ScriptedFtpServer::onDataConnection(QTcpSocket *socket)
{
    // A different earlier socket is cut off from this object's slots before deletion, so its late
    // readyRead or disconnected signals no longer reach the server.
    if (m_data && m_data != socket) {
        m_data->disconnect(this);
        m_data->deleteLater();
    }
    m_data = socket;
    m_dataFresh = true;
    socket->setParent(this);
    ++m_dataConnections;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // Only the current socket's bytes are kept, and only while an upload is being received.
        if (socket == m_data && m_receiving)
            collectUpload();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Disconnects from a replaced socket, or after the transfer already ended, are ignored;
        // otherwise the last bytes are read before finishing.
        if (socket != m_data || !m_dataActive)
            return;
        if (m_receiving)
            collectUpload();
        dataFinished();
    });
    if (m_dataAction) {
        // The member is cleared explicitly because a moved-from std::function is left in an
        // unspecified state.
        auto action = std::move(m_dataAction);
        m_dataAction = nullptr;
        runDataAction(action);
    }
}

void ScriptedFtpServer::runDataAction(const std::function<void()> &action)
{
    // The connection is marked as used and the transfer as active before the action runs, so its
    // later disconnect finishes the transfer.
    m_dataFresh = false;
    m_dataActive = true;
    action();
}

void ScriptedFtpServer::withData(std::function<void()> action)
{
    // Re-arms dataFinished for this transfer.
    m_dataDone = false;
    if (m_passive) {
        // The client has usually connected already, right after PASV.
        if (m_data && m_dataFresh)
            runDataAction(action);
        else
            m_dataAction = std::move(action);
        return;
    }
    // In active mode the server connects out to the address the client gave, and the action waits
    // until that connection is made.
    auto *socket = new QTcpSocket(this);
    m_dataAction = std::move(action);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { onDataConnection(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // A failed connect leaves the action queued; it is dropped and the transfer ends so the
        // script does not wait forever.
        if (socket->state() != QAbstractSocket::ConnectedState && m_dataAction) {
            m_dataAction = nullptr;
            dataFinished(); // the client was not listening: nothing to move
        }
    });
    socket->connectToHost(m_portHost, m_portPort);
}

void ScriptedFtpServer::sendData(QByteArray bytes, int chunkSize, int gapMs, bool resetAfter, int delayMs)
{
    // QPointer turns null if the socket is deleted, which the timer callbacks below rely on.
    QPointer<QTcpSocket> socket = m_data;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        dataFinished();
        return;
    }
    // With 10 bytes and chunkSize 4, the writes are 4, 4 and 2 bytes, gapMs apart; chunkSize 0
    // writes everything at once.
    const int take = chunkSize > 0 ? qMin(chunkSize, int(bytes.size())) : int(bytes.size());
    socket->write(bytes.left(take));
    socket->flush();
    bytes.remove(0, take);
    if (!bytes.isEmpty()) {
        QTimer::singleShot(gapMs, this, [this, socket, bytes, chunkSize, gapMs, resetAfter, delayMs] {
            if (socket && socket == m_data)
                sendData(bytes, chunkSize, gapMs, resetAfter, delayMs);
        });
        return;
    }
    // A graceful close leaves dataFinished to the disconnected handler.
    if (!resetAfter) {
        socket->disconnectFromHost(); // after the written bytes are out
        return;
    }
    QTimer::singleShot(delayMs, this, [this, socket] {
        if (!socket || socket != m_data)
            return;
        resetSocket(socket);
        dataFinished();
    });
}

void ScriptedFtpServer::collectUpload()
{
    if (!m_data || m_uploads.isEmpty())
        return;
    m_uploads.last() += m_data->readAll();
    // With m_resetAfter 1000, reads totalling 1200 bytes trigger the reset; zeroing it makes the
    // limit apply only once.
    if (m_resetAfter > 0 && m_uploads.last().size() >= m_resetAfter) {
        m_receiving = false;
        m_resetAfter = 0;
        resetSocket(m_data);
        dataFinished();
        return;
    }
    if (m_receiving && m_data->state() == QAbstractSocket::UnconnectedState) {
        m_receiving = false;
        dataFinished();
    }
}

void ScriptedFtpServer::dataFinished()
{
    // dataFinished only has an effect once after each withData.
    if (m_dataDone)
        return;
    m_dataDone = true;
    m_dataActive = false;
    m_receiving = false;
    if (m_waitingData) {
        m_waitingData = false;
        resume();
    }
}
