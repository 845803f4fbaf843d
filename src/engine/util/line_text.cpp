#include "util/line_text.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool NarrowAscii(QStringView text, char *out)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
#if defined(__SSE2__)
    // Eight units at a time: paths and lines are mostly plain.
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

void SetLineWithCrLf(QString &target, QStringView line)
{
    const qsizetype size = line.size() + 2;
    if (!target.isDetached() || target.capacity() < size)
        target = QString(size, Qt::Uninitialized);
    else
        target.resize(size);
    QChar *out = std::copy(line.begin(), line.end(), target.data());
    out[0] = u'\r';
    out[1] = u'\n';
}

void AppendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    if (NarrowAscii(text, out.data() + start))
        return;
    out.resize(start);
    out += text.toUtf8();
}

void SetFromUtf8(QString &target, QByteArrayView bytes)
{
    // ASCII bytes (nearly every reply) are their own UTF-16 units: they are
    // widened in one pass; a text with any other byte goes through the
    // codec instead.
    if (!target.isDetached() || target.capacity() < bytes.size())
        target = QString(bytes.size(), Qt::Uninitialized);
    else
        target.resize(bytes.size());
    QChar *out = target.data();
    uchar high = 0;
    for (const char byte : bytes) {
        high |= uchar(byte);
        *out++ = QChar(char16_t(uchar(byte)));
    }
    if (high >= 0x80)
        target = QString::fromUtf8(bytes);
}
