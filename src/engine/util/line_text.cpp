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
    // Paths and lines are mostly plain: sixteen units at a time while they
    // are, then eight, then the last eight again (overlapping units already
    // written, with the same bytes).
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const auto plain = [&](__m128i v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) == 0xFFFF;
    };
    const auto load = [](const char16_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    if (end - p >= 8) {
        for (; end - p >= 16; p += 16, out += 16) {
            const __m128i a = load(p);
            const __m128i b = load(p + 8);
            if (!plain(_mm_or_si128(a, b)))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
        }
        if (end - p >= 8) {
            const __m128i v = load(p);
            if (!plain(v))
                return false;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
            p += 8;
            out += 8;
        }
        if (p != end) {
            const qsizetype back = 8 - (end - p);
            const __m128i v = load(p - back);
            if (!plain(v))
                return false;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out - back), _mm_packus_epi16(v, v));
        }
        return true;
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
