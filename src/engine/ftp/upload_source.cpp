/*
 * Holds one read-only descriptor for an upload file: Open rejects an empty path, a truncated
 * native name, a file that cannot be opened and a directory, and keeps the fstat result, Size
 * refreshes that result, and Map gives a read-only shared mapping of any byte range. Only one
 * mapping is alive at a time, and Close and the destructor unmap before closing.
 */
#include "ftp/upload_source.h"

#include "platform/native_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

TUploadSource::~TUploadSource()
{
    Close();
}

bool TUploadSource::Open(const QString &path)
{
    Close();
    // A NUL would cut the name short and open another file.
    const TNativePath name(path);
    if (path.isEmpty() || name.Truncated())
        return false;
    int fd;
    do {
        fd = ::open(name.CStr(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (::fstat(fd, &m_look) != 0 || S_ISDIR(m_look.st_mode)) {
        ::close(fd);
        m_look = {};
        return false;
    }
    m_fd = fd;
    return true;
}

void TUploadSource::Close()
{
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

qint64 TUploadSource::Size()
{
    if (m_fd < 0 || ::fstat(m_fd, &m_look) != 0)
        return -1;
    return m_look.st_size;
}

const uchar *TUploadSource::Map(qint64 offset, qint64 length)
{
    Unmap();
    if (m_fd < 0 || offset < 0 || length <= 0)
        return nullptr;
    static const qint64 page = qMax<long>(1, ::sysconf(_SC_PAGESIZE));
    // The offset is rounded down to a page: with 4096-byte pages, offset 5000 maps from 4096, the
    // mapped length grows by 904 and the returned pointer is the mapping plus 904.
    const qint64 start = offset / page * page;
    const size_t mapLength = size_t(length + (offset - start));
    void *address = ::mmap(nullptr, mapLength, PROT_READ, MAP_SHARED, m_fd, off_t(start));
    if (address == MAP_FAILED)
        return nullptr;
    m_map = address;
    m_mapLength = mapLength;
    return static_cast<const uchar *>(address) + (offset - start);
}

void TUploadSource::Unmap()
{
    if (m_map)
        ::munmap(m_map, m_mapLength);
    m_map = nullptr;
    m_mapLength = 0;
}
