#include "util/byte_writer.h"

#include <QString>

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
    buffer_.resize(qMax(used + bytes, 2 * buffer_.size()));
    begin_ = buffer_.data();
    at_ = begin_ + used;
    end_ = begin_ + buffer_.size();
}

void TByteWriter::Put(const char *bytes, qsizetype size)
{
    std::memcpy(at_, bytes, size_t(size));
    at_ += size;
}

void TByteWriter::PutDecimal(qint64 n)
{
    at_ = std::to_chars(at_, end_, n).ptr;
}

void TByteWriter::putText(QStringView text, bool oneLine)
{
    char *const start = at_;
    char *out = at_;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        // Names are mostly ASCII: four code units at a time while they are
        // (each 16-bit lane of the word below 0x80, in either byte order).
        if (end - p >= 4) {
            quint64 units;
            std::memcpy(&units, p, sizeof units);
            if ((units & 0xFF80FF80FF80FF80ULL) == 0) {
                out[0] = char(p[0]);
                out[1] = char(p[1]);
                out[2] = char(p[2]);
                out[3] = char(p[3]);
                out += 4;
                p += 4;
                continue;
            }
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            *out++ = char(c);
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
            // Utf8Room bytes, as Qt's own buffer for it.
            const QByteArray bytes = text.toUtf8();
            std::memcpy(start, bytes.constData(), size_t(bytes.size()));
            out = start + bytes.size();
            break;
        }
    }
    // CR and LF are bytes of their own in UTF-8, never part of a longer
    // sequence, so they are made blanks in the bytes.
    if (oneLine) {
        for (char *b = start; b != out; ++b) {
            if (*b == '\r' || *b == '\n')
                *b = ' ';
        }
    }
    at_ = out;
}

QByteArray TByteWriter::Take()
{
    buffer_.truncate(Size());
    begin_ = at_ = end_ = nullptr;
    return std::exchange(buffer_, QByteArray());
}
