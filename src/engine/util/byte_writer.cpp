#include "util/byte_writer.h"

#include <QString>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstring>
#include <utility>

TByteWriter::TByteWriter(qsizetype expected)
{
    if (expected > 0)
        grow(expected);
}

void TByteWriter::grow(qsizetype bytes)
{
    const qsizetype used = Size();
    // Doubling keeps a save of n lines at O(n) copying.
    QByteArray bigger(qMax(used + bytes, 2 * buffer_.size()), Qt::Uninitialized);
    if (used > 0)
        std::memcpy(bigger.data(), begin_, size_t(used));
    buffer_.swap(bigger);
    begin_ = buffer_.data();
    at_ = begin_ + used;
    end_ = begin_ + buffer_.size();
}

void TByteWriter::Put(const char *bytes, qsizetype size)
{
    std::memcpy(at_, bytes, size_t(size));
    at_ += size;
}

void TByteWriter::putDecimal(qint64 n)
{
    at_ = std::to_chars(at_, end_, n).ptr;
}

namespace {

// The marks of one ASCII byte.
unsigned MarksOf(char c)
{
    return c == ',' ? TextHeldComma : (c == '\r' || c == '\n') ? TextHeldLineBreak : 0u;
}

#if defined(__SSE2__)
// Eight code units at once when all are ASCII and none is marked: then
// their bytes are the units narrowed, written to out. False otherwise.
bool PutPlainAscii8(const char16_t *units, char *out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    // Most units lie between "," and 0x7F; compared as signed, units from
    // 0x8000 on count as below. Only when one does not is each looked at.
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(',' + 1)),
                                         _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F)));
    if (_mm_movemask_epi8(outside) != 0) {
        const __m128i wide = _mm_and_si128(v, _mm_set1_epi16(short(0xFF80)));
        const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(',')),
                                                         _mm_cmpeq_epi16(v, _mm_set1_epi16('\r'))),
                                            _mm_cmpeq_epi16(v, _mm_set1_epi16('\n')));
        const __m128i ascii = _mm_cmpeq_epi16(wide, _mm_setzero_si128());
        if (_mm_movemask_epi8(ascii) != 0xFFFF || _mm_movemask_epi8(marked) != 0)
            return false;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
    return true;
}

// Sixteen units at once when none lies outside "," + 1 .. 0x7F; whatever
// does is left to PutPlainAscii8, which looks closer.
bool PutPlainAscii16(const char16_t *units, char *out)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
    const __m128i low = _mm_set1_epi16(',' + 1);
    const __m128i high = _mm_set1_epi16(0x7F);
    const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(a, low), _mm_cmpgt_epi16(a, high)),
                                         _mm_or_si128(_mm_cmplt_epi16(b, low), _mm_cmpgt_epi16(b, high)));
    if (_mm_movemask_epi8(outside) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
    return true;
}
#endif

} // namespace

unsigned TByteWriter::putText(QStringView text, bool oneLine)
{
    char *const start = at_;
    char *out = at_;
    unsigned marks = 0;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
#if defined(__SSE2__)
        // Names are mostly plain ASCII: eight code units at a time while
        // they are.
        if (end - p >= 16 && PutPlainAscii16(p, out)) {
            p += 16;
            out += 16;
            continue;
        }
        if (end - p >= 8) {
            if (PutPlainAscii8(p, out)) {
                p += 8;
                out += 8;
                continue;
            }
        } else if (end - text.utf16() >= 8) {
            // The last few units: the eight ending with them, once more.
            // Only when all eight are plain ASCII is it written, and then
            // the units before these few were written a byte each.
            const qsizetype rest = end - p;
            if (PutPlainAscii8(end - 8, out - (8 - rest))) {
                out += rest;
                break;
            }
        }
#endif
        const char16_t c = *p++;
        if (c < 0x80) {
            const unsigned found = MarksOf(char(c));
            marks |= found;
            *out++ = oneLine && found == TextHeldLineBreak ? ' ' : char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            // Pairs and unpaired surrogates (rare) are left to Qt's encoder,
            // whose output for the latter is its own choice. At most
            // Utf8Room bytes, as Qt's own buffer for it. ",", CR and LF are
            // bytes of their own in UTF-8, never part of a longer sequence,
            // so they are found and blanked in the bytes.
            const QByteArray bytes = text.toUtf8();
            std::memcpy(start, bytes.constData(), size_t(bytes.size()));
            out = start + bytes.size();
            marks = 0;
            for (char *b = start; b != out; ++b) {
                const unsigned found = MarksOf(*b);
                marks |= found;
                if (oneLine && found == TextHeldLineBreak)
                    *b = ' ';
            }
            break;
        }
    }
    at_ = out;
    return marks;
}

QByteArray TByteWriter::Take()
{
    buffer_.truncate(Size());
    begin_ = at_ = end_ = nullptr;
    return std::exchange(buffer_, QByteArray());
}
