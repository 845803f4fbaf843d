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
        m_resolved.clear();
        m_resolvedIndex = 0;
        for (const QHostAddress &address : info.addresses()) {
            const auto protocol = address.protocol();
            if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol)
                m_resolved.append(address);
        }
        LastError = m_resolved.isEmpty() ? SocketError::NoData : 0;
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
