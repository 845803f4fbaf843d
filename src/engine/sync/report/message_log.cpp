#include "sync/report/message_log.h"

#include "platform/atomic_save.h"
#include "settings/site_info.h"
#include "sync/report/report.h"

QString MaskPasswordCommand(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Looked at in place: every pane line passes here.
    if (QStringView(text).mid(start, 5).compare(QLatin1String("PASS "), Qt::CaseInsensitive) != 0)
        return text;
    const qsizetype secret = start + 5;
    return text.left(secret) + QString(text.size() - secret, u'*');
}

void TMessageLog::AddMessageLine(const QString &text, TMessageKind kind)
{
    const QString trimmed = MaskPasswordCommand(text.trimmed());
    if (trimmed.isEmpty())
        return;
    const QString stamp = Now ? ReportTimeText(Now()) : CurrentTimeText();
    m_lines.append(TMessageLine{stamp + u' ' + trimmed, kind});
    if (OnLine)
        OnLine(this, m_lines.constLast());
}

void TMessageLog::AddMessage(const QString &text)
{
    // Most messages are one line (a reply ends with its CR LF, which the
    // line's trimming drops); they skip the split.
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak < 0 || firstBreak == text.size() - 1) {
        const bool reply = !text.isEmpty() && text.at(0) >= u'0' && text.at(0) <= u'9';
        AddMessageLine(text, reply ? TMessageKind::Reply : TMessageKind::Other);
        return;
    }
    const QStringList parts = text.split(QStringLiteral("\r\n"));
    for (const QString &part : parts) {
        const bool reply = !part.isEmpty() && part.at(0) >= u'0' && part.at(0) <= u'9';
        AddMessageLine(part, reply ? TMessageKind::Reply : TMessageKind::Other);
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
