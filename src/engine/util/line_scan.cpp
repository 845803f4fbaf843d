/*
 * Finds the first line feed in a UTF-16 text. With SSE2, texts of eight or more units are compared
 * eight units per step, and the tail is checked as one overlapping block. Shorter texts, and
 * builds without SSE2, are checked unit by unit.
 */
#include "util/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

qsizetype FirstLineFeed(QStringView text)
{
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const auto hitsAt = [&](const char16_t *at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(v, lf));
    };
    if (end - p >= 8) {
        for (; end - p >= 8; p += 8) {
            // Each matching unit sets two mask bits, so the lowest set bit halved gives its index
            // in the block. For example, a line feed at unit 2 sets bits 4 and 5; ctz gives 4, and
            // 4 / 2 is 2.
            if (const int hits = hitsAt(p))
                return (p - begin) + __builtin_ctz(unsigned(hits)) / 2;
        }
        // The last units in one more block, overlapping the ones already
        // looked at (none of which is a line feed).
        if (p != end) {
            // Stepping back cannot go before begin, because this path is only taken for eight or
            // more units.
            p = end - 8;
            if (const int hits = hitsAt(p))
                return (p - begin) + __builtin_ctz(unsigned(hits)) / 2;
        }
        return -1;
    }
#endif
    for (; p != end; ++p) {
        if (*p == u'\n')
            return p - begin;
    }
    return -1;
}
