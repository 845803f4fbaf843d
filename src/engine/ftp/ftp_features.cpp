/*
 * Turns the text of three extension exchanges into values: the lines of a FEAT reply into flags
 * and a keyword list, a 229 reply into a data port, and a local address and port into the EPRT
 * argument. Each function works on its input alone and keeps no state, so replies can be fed in
 * any order.
 */
#include "ftp/ftp_features.h"

#include <QHostAddress>

TMFtpFeatures ParseFeatReply(const QStringList &lines)
{
    TMFtpFeatures features;
    // A reply not starting with 211 returns the default value, with Known false and every flag
    // off.
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("211")))
        return features;
    features.Known = true;
    // Starts at 1 to skip the header line. Example: {"211-Features:", " UTF8", " REST STREAM",
    // "211 End"} gives Keywords UTF8 and REST, with Utf8 and Rest set.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The closing line repeats the code; feature lines start with a
        // blank (some servers leave it out, so any other line counts too).
        if (i == lines.size() - 1 && line.startsWith(QLatin1String("211")))
            break;
        const QString text = line.trimmed();
        if (text.isEmpty())
            continue;
        const QString keyword = text.section(QLatin1Char(' '), 0, 0).toUpper();
        // Overlong keywords and repeats are dropped whole, so a second REST line cannot change
        // Rest after the first one set it.
        if (keyword.size() > 32 || features.Keywords.contains(keyword))
            continue;
        features.Keywords << keyword;
        // Only the first word picks the flag. For REST the whole line must also contain STREAM, so
        // a bare "REST" keeps the keyword but leaves Rest false.
        if (keyword == QLatin1String("UTF8"))
            features.Utf8 = true;
        else if (keyword == QLatin1String("EPSV"))
            features.Epsv = true;
        else if (keyword == QLatin1String("EPRT"))
            features.Eprt = true;
        else if (keyword == QLatin1String("MLST"))
            features.Mlsd = true;
        else if (keyword == QLatin1String("SIZE"))
            features.Size = true;
        else if (keyword == QLatin1String("MDTM"))
            features.Mdtm = true;
        else if (keyword == QLatin1String("REST"))
            features.Rest = text.toUpper().contains(QLatin1String("STREAM"));
    }
    return features;
}

std::optional<quint16> ParseEpsvReply(const QString &reply)
{
    if (!reply.startsWith(QLatin1String("229")))
        return std::nullopt;
    const qsizetype open = reply.indexOf(QLatin1Char('('));
    // The ")" is searched only after the "(", so a stray ")" earlier in the text is not taken.
    const qsizetype close = open < 0 ? -1 : reply.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return std::nullopt;
    const QString inner = reply.mid(open + 1, close - open - 1);
    // Five is the shortest valid form, "|||1|": three delimiters, one digit and the closing
    // delimiter.
    if (inner.size() < 5)
        return std::nullopt;
    const QChar d = inner.at(0);
    if (d.unicode() < 33 || d.unicode() > 126 || d.isDigit())
        return std::nullopt;
    // d d d port d: nothing between the first three delimiters.
    if (inner.at(1) != d || inner.at(2) != d || inner.back() != d)
        return std::nullopt;
    // For "|||6446|" this takes the characters between index 3 and the last delimiter: "6446".
    const QString port = inner.mid(3, inner.size() - 4);
    if (port.isEmpty() || port.size() > 5)
        return std::nullopt;
    for (const QChar c : port) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const uint value = port.toUInt();
    // Up to five digits pass the check above, so "99999" can reach this point and is refused by
    // the upper bound; port 0 is refused too.
    if (value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

QString EprtArgument(const QString &address, quint16 port)
{
    const QHostAddress host(address);
    const bool v6 = host.protocol() == QAbstractSocket::IPv6Protocol;
    return QStringLiteral("|%1|%2|%3|").arg(v6 ? 2 : 1).arg(host.toString()).arg(port);
}
