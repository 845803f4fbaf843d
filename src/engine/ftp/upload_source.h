#pragma once

// The local file of an upload, held as one descriptor and looked at with
// fstat alone: a file opened for every upload of a site is worth keeping
// lean (a QFile stats it twice to open it and again for its size).

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

class TUploadSource
{
public:
    TUploadSource() = default;
    TUploadSource(const TUploadSource &) = delete;
    TUploadSource &operator=(const TUploadSource &) = delete;
    ~TUploadSource();

    // Opens the file for reading; a directory or a file that cannot be
    // opened fails. The first look at it is taken at once.
    bool Open(const QString &path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Looks at the file again: its size now, or -1 when it cannot be seen.
    qint64 Size();
    // What the last look saw: the file's size and modification time.
    qint64 LookedSize() const { return m_look.st_size; }
    struct timespec LookedModified() const { return m_look.st_mtim; }

    // Maps length bytes from offset (any offset: the page rounding is kept
    // inside); one map at a time. nullptr when it cannot be mapped.
    const uchar *Map(qint64 offset, qint64 length);
    void Unmap();

private:
    int m_fd = -1;
    struct stat m_look {};
    void *m_map = nullptr;
    size_t m_mapLength = 0;
};
