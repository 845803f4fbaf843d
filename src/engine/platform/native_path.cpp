#include "platform/native_path.h"

#include <QFileInfo>
#include <QStringEncoder>

#include "util/line_text.h"

#include <cstring>
#include <sys/stat.h>

TNativePath::TNativePath(QStringView first, QStringView second)
{
    const qsizetype units = first.size() + second.size();
    bytes_.resize(units + 1);
    char *out = bytes_.data();
    if (NarrowAscii(first, out) && NarrowAscii(second, out + first.size())) {
        out += units;
    } else {
        // Joined before encoding, so a pair split between the two stays a pair.
        const QString joined = first + second;
        QStringEncoder encoder(QStringEncoder::System, QStringEncoder::Flag::Stateless);
        bytes_.resize(encoder.requiredSpace(units) + 1);
        out = encoder.appendToBuffer(bytes_.data(), joined);
    }
    *out = '\0';
    size_ = out - bytes_.data();
}

bool TNativePath::Truncated() const
{
    return std::strlen(CStr()) != size_t(size_);
}

bool LocalPathExists(const QString &path)
{
    // Relative names and resources take Qt's own way, and so do names with
    // a NUL, which the system would cut short.
    if (!path.startsWith(u'/'))
        return QFileInfo::exists(path);
    const TNativePath native(path);
    if (native.Truncated())
        return QFileInfo::exists(path);
    struct stat st;
    return ::stat(native.CStr(), &st) == 0;
}
