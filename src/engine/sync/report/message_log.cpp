#include "sync/report/message_log.h"

#include "platform/atomic_save.h"
#include "settings/site_info.h"
#include "sync/report/report.h"
#include "util/line_scan.h"

#include <algorithm>

namespace {

// Where the secret of a PASS command line (any case, after leading blanks)
// starts; -1 for any other line.
qsizetype PasswordStart(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Most lines are decided by their first character: only 'P' and 'p'
    // fold to 'p'.
    if (start == text.size() || (text.at(start) != u'P' && text.at(start) != u'p'))
        return -1;
    constexpr qsizetype prefix = 5; // "PASS "
    // So are PASV and the like: an ASCII character other than the one due
    // (in either case) ends the check; only what else could fold to it
    // (U+017F to 's') is left to the comparison.
    constexpr char16_t due[prefix] = {u'p', u'a', u's', u's', u' '};
    for (qsizetype i = 1; i < prefix && start + i < text.size(); ++i) {
        const char16_t c = text.at(start + i).unicode();
        if (c < 0x80 && (c | 0x20) != due[i])
            return -1;
    }
    if (text.mid(start, prefix).compare(QLatin1String("PASS "), Qt::CaseInsensitive) != 0)
        return -1;
    return start + prefix;
}

bool StartsWithDigit(QStringView text)
{
    return !text.isEmpty() && text.front() >= u'0' && text.front() <= u'9';
}

} // namespace

QString MaskPasswordCommand(const QString &text)
{
    const qsizetype secret = PasswordStart(text);
    if (secret < 0)
        return text;
    return text.left(secret) + QString(text.size() - secret, u'*');
}

void TMessageLog::AddMessageLine(const QString &text, TMessageKind kind)
{
    AppendLine(text, kind);
}

void TMessageLog::AppendLine(QStringView text, TMessageKind kind)
{
    const QStringView message = TrimmedText(text);
    if (message.isEmpty())
        return;
    const QString fixedStamp = Now ? ReportTimeText(Now()) : QString();
    const QString &stamp = Now ? fixedStamp : CurrentTimeText();
    // Every command and reply of a run passes here: the line is written in
    // place, and its buffer is the only allocation (the one the pane keeps).
    QString line(stamp.size() + 1 + message.size(), Qt::Uninitialized);
    QChar *out = line.data();
    out = std::copy(stamp.cbegin(), stamp.cend(), out);
    *out++ = u' ';
    std::copy(message.begin(), message.end(), out);
    const qsizetype secret = PasswordStart(message);
    if (secret >= 0)
        std::fill(out + secret, line.data() + line.size(), u'*');
    m_lines.append(TMessageLine{std::move(line), kind});
    if (OnLine)
        OnLine(this, m_lines.constLast());
}

void TMessageLog::AddMessage(const QString &text)
{
    // Most messages are one line (a reply ends with its CR LF, which the
    // line's trimming drops); they skip the split.
    const qsizetype firstBreak = FirstLineFeed(text);
    if (firstBreak < 0 || firstBreak == text.size() - 1) {
        AppendLine(text, StartsWithDigit(text) ? TMessageKind::Reply : TMessageKind::Other);
        return;
    }
    // The parts between CR LF pairs, walked in place.
    const QStringView all(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = all.indexOf(QLatin1String("\r\n"), start);
        const QStringView part = all.sliced(start, (end < 0 ? all.size() : end) - start);
        AppendLine(part, StartsWithDigit(part) ? TMessageKind::Reply : TMessageKind::Other);
        if (end < 0)
            break;
        start = end + 2;
    }
}

void TMessageLog::Clear()
{
    m_lines.clear();
    if (OnCleared)
        OnCleared(this);
}

QString TMessageLog::Text() const
{
    QString text;
    for (const TMessageLine &line : m_lines) {
        text += line.Text;
        text += u'\n';
    }
    return text;
}

bool TMessageLog::SaveTo(const QString &fileName) const
{
    return SaveFileAtomically(fileName, Text().toUtf8());
}

bool SaveMessageLog(const TSiteInfo &site, const TMessageLog &log)
{
    if (!site.uselog)
        return true;
    return log.SaveTo(site.LogFileName());
}
