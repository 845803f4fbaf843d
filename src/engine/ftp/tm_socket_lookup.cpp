#include "ftp/tm_socket.h"

#include "ftp/socket_errors.h"

#include <QHostAddress>
#include <QHostInfo>

// --- Lookup -----------------------------------------------------------------

void TMSocket::Resolve(const QString &name)
{
    if (LookupPending())
        return;
    LastError = 0;
    m_lookupId = QHostInfo::lookupHost(name, this, [this](const QHostInfo &info) {
        // The result may come back before lookupHost returns (names that
        // are addresses); the id is only known afterwards, so hand it on
        // through the event loop.
        const int id = info.lookupId();
        QMetaObject::invokeMethod(
            this, [this, id, info] { onLookupFinished(id, info); }, Qt::QueuedConnection);
    });
    SetTimeOut(TimeOutArp);
}

void TMSocket::cancelLookup()
{
    if (m_lookupId == 0)
        return;
    QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = 0;
}

void TMSocket::onLookupFinished(int lookupId, const QHostInfo &info)
{
    if (lookupId != m_lookupId || m_lookupId == 0)
        return; // cancelled, or an answer to an earlier lookup
    SetTimeOut(0);
    m_lookupId = 0;
    switch (info.error()) {
    case QHostInfo::NoError: {
        LastError = SocketError::NoData;
        for (const QHostAddress &address : info.addresses()) {
            bool ok = false;
            const quint32 v4 = address.toIPv4Address(&ok);
            if (ok && address.protocol() == QAbstractSocket::IPv4Protocol) {
                m_resolvedAddress = v4;
                LastError = 0;
                break;
            }
        }
        break;
    }
    case QHostInfo::HostNotFound:
        LastError = SocketError::HostNotFound;
        break;
    default:
        LastError = SocketError::NoRecovery;
        break;
    }
    LookupDone();
}

void TMSocket::LookupDone()
{
    raise(OnLookupDone);
}
