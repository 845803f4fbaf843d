#include "util/line_text.h"

#include <QStringDecoder>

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
    // A byte gives at most one UTF-16 unit. A stateless decoder, new for
    // each text, decodes exactly as QString::fromUtf8 does (a byte order
    // mark at the start dropped, each broken byte one replacement).
    if (!target.isDetached() || target.capacity() < bytes.size())
        target = QString(bytes.size(), Qt::Uninitialized);
    else
        target.resize(bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar *end = decoder.appendToBuffer(target.data(), bytes);
    target.resize(end - target.constData());
}
