/*
 * Records control-connection traffic as a TMFtp raises it, one entry per command or reply chunk.
 * It then scans that record for a TYPE whose reply is missing, arrives merged with another reply,
 * or is followed by something other than a command.
 */
#include "ftp_wire_trace.h"

void traceWire(TMFtp &ftp, QStringList &trace)
{
    ftp.OnFtpInfo = [&trace, previous = ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        if (info == ftpiCommand)
            trace << QStringLiteral("> ") + text.trimmed();
        else if (info == ftpiReply && !text.isEmpty())
            trace << QStringLiteral("< ") + text.trimmed();
        // Recording before the previous handler runs means any command that handler issues is
        // recorded after this entry.
        if (previous)
            previous(sender, info, text);
    };
}

QString typeOutOfOrder(const QStringList &trace)
{
    for (qsizetype i = 0; i < trace.size(); ++i) {
        if (!trace[i].startsWith(QLatin1String("> TYPE ")))
            continue;
        const QString context = trace.mid(qMax<qsizetype>(0, i - 1), 4).join(QLatin1String(" | "));
        if (i + 1 >= trace.size() || !trace[i + 1].startsWith(QLatin1String("< ")))
            return QStringLiteral("no reply after the TYPE: ") + context;
        // A newline inside the trimmed chunk means more than the TYPE's own reply was raised at
        // once.
        if (trace[i + 1].contains(QLatin1Char('\n')))
            return QStringLiteral("the TYPE's reply came with another: ") + context;
        if (i + 2 < trace.size() && !trace[i + 2].startsWith(QLatin1String("> ")))
            return QStringLiteral("no command after the TYPE's reply: ") + context;
    }
    return QString();
}
