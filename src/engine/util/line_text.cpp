#include "util/line_text.h"

#include <algorithm>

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
    char *bytes = out.data() + start;
    char16_t high = 0;
    for (const QChar c : text) {
        high |= c.unicode();
        *bytes++ = char(c.unicode());
    }
    if (high < 0x80)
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
