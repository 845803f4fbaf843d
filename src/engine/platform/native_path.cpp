#include "platform/native_path.h"

#include <QFileInfo>
#include <QStringEncoder>

#include <cstring>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ASCII is its own encoding; false at the first unit beyond it.
bool PutAscii(QStringView text, char *&out)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
#if defined(__SSE2__)
    // Eight units at a time: paths are long and mostly plain.
    for (; end - p >= 8; p += 8, out += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i wide = _mm_and_si128(v, _mm_set1_epi16(short(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
    }
#endif
    for (; p != end; ++p) {
        if (*p >= 0x80)
            return false;
        *out++ = char(*p);
    }
    return true;
}

} // namespace

TNativePath::TNativePath(QStringView first, QStringView second)
{
    const qsizetype units = first.size() + second.size();
    bytes_.resize(units + 1);
    char *out = bytes_.data();
    if (!PutAscii(first, out) || !PutAscii(second, out)) {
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
