/*
 * Records a local file's upload by storing its size and modification time as text in an extended
 * attribute, and reports the file as changed whenever that text differs from what stat gives now.
 * putStamp formats the text, stampOf builds it from stat, and writeStamp stores it with setxattr.
 * ArchiveAttributeSet compares the stored bytes with a fresh stamp. The ResetArchiveAttribute
 * overloads write one, from the file's current stat or from values the caller kept.
 */
#include "sync/tree/archive_attribute.h"

#include "platform/native_path.h"

#include <charconv>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// The file's size and modification time as "size:seconds.nanoseconds".
struct TStamp
{
    char Text[3 * 21 + 3];
    size_t Size = 0;
};

char *PutDecimal(char *out, char *end, qint64 value)
{
    return std::to_chars(out, end, value).ptr;
}

void putStamp(qint64 size, const struct timespec &modified, TStamp &stamp)
{
    char *const end = stamp.Text + sizeof stamp.Text;
    char *out = PutDecimal(stamp.Text, end, size);
    *out++ = ':';
    out = PutDecimal(out, end, qint64(modified.tv_sec));
    *out++ = '.';
    // For size 1200, seconds 42 and nanoseconds 7 the text is "1200:42.7". The nanoseconds are not
    // zero-padded.
    out = PutDecimal(out, end, qint64(modified.tv_nsec));
    stamp.Size = size_t(out - stamp.Text);
}

bool stampOf(const char *native, TStamp &stamp)
{
    struct stat st;
    if (::stat(native, &st) != 0)
        return false;
    putStamp(qint64(st.st_size), st.st_mtim, stamp);
    return true;
}

bool writeStamp(const TNativePath &native, qint64 size, const struct timespec &modified)
{
    TStamp stamp;
    putStamp(size, modified, stamp);
    return ::setxattr(native.CStr(), ArchiveAttributeName, stamp.Text, stamp.Size, 0) == 0;
}

} // namespace

bool ArchiveAttributeSet(const QString &path)
{
    const TNativePath native(path);
    TStamp stamp;
    // A missing or unreadable file returns false here, so it never counts as changed.
    if (!stampOf(native.CStr(), stamp) || ::access(native.CStr(), R_OK) != 0)
        return false;
    char buffer[128];
    // A stored value longer than the buffer also fails the call and so counts as changed.
    const ssize_t n = ::getxattr(native.CStr(), ArchiveAttributeName, buffer, sizeof buffer);
    if (n < 0)
        return true; // no record of an upload, or no extended attributes here
    return size_t(n) != stamp.Size || std::memcmp(buffer, stamp.Text, stamp.Size) != 0;
}

bool ResetArchiveAttribute(const QString &path)
{
    return ResetArchiveAttribute(path, QStringView());
}

bool ResetArchiveAttribute(QStringView dir, QStringView name)
{
    const TNativePath native(dir, name);
    struct stat st;
    if (::stat(native.CStr(), &st) != 0)
        return false;
    return writeStamp(native, qint64(st.st_size), st.st_mtim);
}

bool ResetArchiveAttribute(QStringView dir, QStringView name, qint64 size, const struct timespec &modified)
{
    return writeStamp(TNativePath(dir, name), size, modified);
}
