#include "platform/site_lock.h"

#include "platform/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString ProcessName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString DescribeHolder(int fd)
{
    char buf[64] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    bool ok = false;
    const qint64 pid = n > 0 ? QByteArray(buf, int(n)).trimmed().toLongLong(&ok) : 0;
    if (!ok || pid <= 0)
        return QStringLiteral("another process");
    const QString name = ProcessName(pid);
    return name.isEmpty() ? QStringLiteral("pid %1").arg(pid) : QStringLiteral("pid %1 (%2)").arg(pid).arg(name);
}

} // namespace

TSiteLock::~TSiteLock() { Release(); }

QString TSiteLock::LockFileName(const QString &siteName)
{
    return SiteDir() + QLatin1Char('.') + siteName + QStringLiteral(".lock");
}

bool TSiteLock::Acquire(const QString &siteName)
{
    Release();
    m_holder.clear();
    QDir().mkpath(SiteDir());
    const QByteArray path = QFile::encodeName(LockFileName(siteName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No lock file can be made (a read-only or full site folder): no
        // other run can write the site's files there either, so this run
        // goes on unlocked and meets the folder's own error where it writes.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_holder = errno == EWOULDBLOCK ? DescribeHolder(fd) : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    // The file is never removed: removing it while another process waits
    // to open it would let two holders lock two different files.
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.constData(), size_t(me.size()), 0) != me.size()) {
        // The lock holds anyway; only the holder's name is missing.
    }
    m_fd = fd;
    return true;
}

void TSiteLock::Release()
{
    if (m_fd < 0)
        return;
    // Closing drops the lock; the stale id inside is overwritten by the
    // next holder and never read while nobody holds the lock.
    ::close(m_fd);
    m_fd = -1;
}
