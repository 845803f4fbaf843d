#include "sync/tree/archive_attribute.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

bool stampOf(const QByteArray &native, QByteArray &stamp)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return false;
    stamp = QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec))
            + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    return true;
}

} // namespace

bool ArchiveAttributeSet(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray stamp;
    if (!stampOf(native, stamp) || ::access(native.constData(), R_OK) != 0)
        return false;
    char buffer[128];
    const ssize_t n = ::getxattr(native.constData(), ArchiveAttributeName, buffer, sizeof buffer);
    if (n < 0)
        return true; // no record of an upload, or no extended attributes here
    return QByteArray(buffer, int(n)) != stamp;
}

bool ResetArchiveAttribute(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray stamp;
    if (!stampOf(native, stamp))
        return false;
    return ::setxattr(native.constData(), ArchiveAttributeName, stamp.constData(),
                      size_t(stamp.size()), 0)
           == 0;
}
