/*
 * Stateless helpers that turn session settings and server replies into command text and values.
 * Login and setup use them to build the first login command of each proxy scheme, read the server
 * type from SYST and pull a path out of double quotes. Data connections use them to parse the host
 * and port of a PASV reply and to write a PORT argument. The rest guard and format text for
 * commands, the trace and error reports. Each takes its input by value or const reference and
 * returns a new result, so they can be called in any order.
 */
#include "ftp/ftp_protocol.h"

#include "ftp/socket_errors.h"

#include <QStringList>

#include <cstring>

TMFtpProxyLogin ProxyFirstCommand(TMFtpProxyType type, const QString &server, quint16 port,
                                  const QString &username, const QString &proxyUsername)
{
    // The port is written only when it is not 21: port 2121 with proxyHostUser gives "USER
    // host:2121!name".
    const QString portPart = port != 21 ? QStringLiteral(":") + QString::number(port) : QString();
    switch (type) {
    case proxyHost:
        return {QStringLiteral("HOST ") + server, FtpState::ProxyHost};
    case proxyHostUser:
        return {QStringLiteral("USER ") + server + portPart + QStringLiteral("!") + username, FtpState::User};
    case proxyOpen:
        return {QStringLiteral("OPEN ") + server, FtpState::ProxyOpen};
    case proxySite:
        // proxySite logs into the proxy with its own user first; the target follows with SITE
        // after that login.
        return {QStringLiteral("USER ") + proxyUsername, FtpState::ProxyUser};
    case proxyUserSite:
        return {QStringLiteral("USER ") + username + QStringLiteral("@") + server + portPart, FtpState::User};
    case proxyNone:
    default:
        return {QStringLiteral("USER ") + username, FtpState::User};
    }
}

TMFtpServerType DetectServerType(const QString &reply, TMFtpServerType current)
{
    // A 5xx SYST reply resets to ftpstDefault even when a type was already set; otherwise a set
    // type is kept.
    if (reply.startsWith(QLatin1Char('5')))
        return ftpstDefault;
    if (current != ftpstAutoDetect)
        return current;
    // Up to 99 characters after the code and blank are searched, upper-cased. The order decides
    // ties: a text with both UNIX and BSD gives ftpstUNIX.
    const QString text = reply.mid(4, 99).toUpper();
    auto has = [&text](const char *word) { return text.contains(QLatin1String(word)); };
    if (has("UNIX")) return ftpstUNIX;
    if (has("BSD")) return ftpstBSD;
    if (has("SUNOS")) return ftpstSunOS;
    if (has("CLIX")) return ftpstClix;
    if (has("ULTRIX")) return ftpstULTRIX;
    if (has("MVS")) return ftpstMVS;
    if (has("QVT")) return ftpstQVT;
    if (has("NCSA")) return ftpstNCSA;
    if (has("WFTPD")) return ftpstWFTPD;
    // The misspelling is what those servers were matched on; kept as is.
    if (has("WINDWOS_NT")) return ftpstMSFTP;
    if (has("CHAMELEON")) return ftpstChameleon;
    // VMS is tested before VM because "VM" also matches inside "VMS".
    if (has("VMS")) return has("MULTINET") ? ftpstVmsMultinet : ftpstVmsUcx;
    if (has("VM")) return has("VPS") ? ftpstVMVPS : ftpstVM;
    return ftpstDefault;
}

QString QuotedPath(const QString &reply, bool *found)
{
    // Takes the text between the first two double quotes: '257 "/home/a" is current' gives
    // "/home/a". With fewer than two quotes, the result is empty and *found is false.
    const qsizetype first = reply.indexOf(QLatin1Char('"'));
    const qsizetype second = first < 0 ? -1 : reply.indexOf(QLatin1Char('"'), first + 1);
    if (found)
        *found = second >= 0;
    if (second < 0)
        return QString();
    return reply.mid(first + 1, second - first - 1);
}

QString ConvertDosDirectory(const QString &path)
{
    // Drops the drive part: "/C:/dir" becomes "/dir", and "C:\dir\sub" becomes "/dir/sub".
    if (path.startsWith(QLatin1Char('/')))
        return path.mid(3);
    QString rest = path.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rest;
}

namespace {

// Appends the decimal digits of value (0-255).
char16_t *PutByteValue(char16_t *out, int value)
{
    // 205 writes "2", then 205 / 10 % 10 = "0", then "5"; 42 skips the first step.
    if (value >= 100)
        *out++ = char16_t(u'0' + value / 100);
    if (value >= 10)
        *out++ = char16_t(u'0' + value / 10 % 10);
    *out++ = char16_t(u'0' + value % 10);
    return out;
}

} // namespace

TMFtpPassiveTarget ParsePassiveReply(const QString &reply)
{
    // One pass over the characters after the first "(": each field is
    // blanks, one to three digits, blanks, then "," or the closing ")".
    // Blanks around a number are allowed, inside it they are not.
    TMFtpPassiveTarget target;
    const QChar *at = reply.constData();
    const QChar *const end = at + reply.size();
    // Everything before the first "(" is skipped, the reply code included, so the code is not
    // checked here.
    while (at < end && *at != u'(')
        ++at;
    if (at == end)
        return target;
    ++at;
    int numbers[6];
    int count = 0;
    while (true) {
        while (at < end && at->isSpace())
            ++at;
        int value = 0;
        int digits = 0;
        for (; at < end && *at >= u'0' && *at <= u'9'; ++at) {
            // A fourth digit fails at once, before the value can grow.
            if (++digits > 3)
                return target;
            value = value * 10 + (at->unicode() - u'0');
        }
        while (at < end && at->isSpace())
            ++at;
        // Empty, over 255, a seventh field, or no ")" at all.
        if (digits == 0 || value > 255 || count == 6 || at == end)
            return target;
        numbers[count++] = value;
        if (*at == u')')
            break;
        if (*at != u',')
            return target;
        ++at;
    }
    if (count != 6)
        return target;
    char16_t address[15];
    char16_t *out = address;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *out++ = u'.';
        out = PutByteValue(out, numbers[i]);
    }
    target.Address = QString(reinterpret_cast<const QChar *>(address), out - address);
    target.Port = quint16(numbers[4] * 256 + numbers[5]);
    target.Valid = true;
    return target;
}

QString PortArgument(const QString &dottedAddress, quint16 port)
{
    QString address = dottedAddress;
    address.replace(QLatin1Char('.'), QLatin1Char(','));
    return address + QLatin1Char(',') + QString::number(port / 256) + QLatin1Char(',')
        + QString::number(port % 256);
}

bool HasLineBreakCharacters(const QString &text)
{
    // NUL, LF and CR are all below 14. Four characters are looked at at
    // once: a lane below 14 sets its top bit in (x - 14 per lane) & ~x, and
    // only then are the four checked one by one.
    constexpr quint64 lanes = 0x0001000100010001ULL;
    // Bits 0, 10 and 13 mark NUL, LF and CR for the one-by-one check.
    constexpr unsigned breaks = 1u << 0 | 1u << '\n' | 1u << '\r';
    const char16_t *at = QStringView(text).utf16();
    const char16_t *const end = at + text.size();
    auto isBreak = [](char16_t c) { return c < 14 && (breaks >> c & 1u); };
    for (; end - at >= 4; at += 4) {
        quint64 x;
        std::memcpy(&x, at, sizeof x);
        // A lane holding a tab or another character below 14 also passes this test; that only
        // costs the per-character check, which then rejects it.
        if (((x - 14 * lanes) & ~x & 0x8000 * lanes) == 0)
            continue;
        if (isBreak(at[0]) || isBreak(at[1]) || isBreak(at[2]) || isBreak(at[3]))
            return true;
    }
    // The last zero to three characters are checked one at a time.
    for (; at < end; ++at) {
        if (isBreak(*at))
            return true;
    }
    return false;
}

QString MaskedCommandTrace(const QString &lineWithCrLf)
{
    static const QLatin1String pass("PASS ");
    if (!lineWithCrLf.startsWith(pass))
        return lineWithCrLf;
    // The stars replace the password and the trailing CR LF alike, keeping the length: "PASS
    // secret\r\n" becomes "PASS " and eight stars.
    return pass + QString(lineWithCrLf.size() - pass.size(), QLatin1Char('*'));
}

TMFtpSocketFailure MapSocketError(quint16 code)
{
    auto failure = [](FtpError error, const char *text) {
        return TMFtpSocketFailure{true, error, QString::fromLatin1(text)};
    };
    switch (code) {
    // 0 and NotASocket return a default-constructed value instead of one built by failure.
    case 0:
    case SocketError::NotASocket:
        return {};
    case SocketError::AccessDenied: return failure(ftpeInvalidAddress, "Invalid address specified");
    case SocketError::InvalidArgument: return failure(ftpeInternalError, "");
    case SocketError::TooManyOpen: return failure(ftpeOutOfSockets, "Out of sockets");
    case SocketError::AddressNotAvailable: return failure(ftpeAddressNotAvailable, "Address not available");
    case SocketError::NetworkDown: return failure(ftpeNetworkDown, "Network down");
    case SocketError::NetworkUnreachable: return failure(ftpeNetworkUnreachable, "Network unreachable");
    case SocketError::NetworkReset:
    case SocketError::NoBufferSpace: return failure(ftpeGeneralWinsockError, "General Winsock Error");
    case SocketError::ConnectionAborted:
        return failure(ftpeConnectionAborted, "Connection aborted due to timeout or other failure");
    case SocketError::ConnectionReset: return failure(ftpeConnectionReset, "Connection reset by remote side");
    case SocketError::TimedOut: return failure(ftpeTimedOut, "Connection timed out");
    case SocketError::ConnectionRefused: return failure(ftpeConnectionRefused, "Connection Refused");
    case SocketError::HostUnreachable: return failure(ftpeHostUnreachable, "Host unreachable");
    case SocketError::HostNotFound:
    case SocketError::TryAgain:
    case SocketError::NoRecovery:
    case SocketError::NoData: return failure(ftpeAddressResolutionError, "Address resolution error");
    case SocketError::TlsFailed: return failure(ftpeTlsFailed, "TLS failed");
    // Codes with no case keep their number in the text.
    default:
        return {true, ftpeInternalError,
                QStringLiteral("Unexpected internal error in component (WinSock Error Code: ")
                    + QString::number(code) + QStringLiteral(")")};
    }
}

qint64 ReplyNumber(const QString &reply)
{
    // Reads the number after the code and a blank: "213 12345" gives 12345. No leading digits, as
    // in "550 No such file", or a value too large for qint64 gives -1.
    const QString rest = reply.mid(4).trimmed();
    qsizetype end = 0;
    while (end < rest.size() && rest[end].isDigit())
        ++end;
    if (end == 0)
        return -1;
    bool ok = false;
    const qint64 value = rest.left(end).toLongLong(&ok);
    return ok ? value : -1;
}

QString defaultFtpInfoText(FtpInfo info)
{
    // Infos with no text here give an empty string.
    switch (info) {
    case ftpiNotConnected: return QStringLiteral("Not connected to the server");
    case ftpiBusy: return QStringLiteral("The component is busy doing something");
    case ftpiCanResume: return QStringLiteral("This site can resume broken downloads/uploads");
    case ftpiResumeFailed: return QString::fromLatin1(kTextResumeDownloadFailed);
    case ftpiTransferDone: return QStringLiteral("Transfer done");
    case ftpiListingReady: return QStringLiteral("Listing ready");
    case ftpiInvalidSyntax: return QStringLiteral("Invalid sytax");
    case ftpiLoggedIn: return QStringLiteral("Logged in");
    case ftpiAccessDenied: return QStringLiteral("Access denied or file not found");
    case ftpiCannotResume: return QStringLiteral("This site cannot resume broken downloads/uploads");
    case ftpiRetrying: return QStringLiteral("Retrying...");
    case ftpiListSizeMismatch: return QStringLiteral("The size of Source/Destination lists don't equal");
    case ftpiNothingToDo: return QStringLiteral("I am afraid I have nothing to do.");
    default: return QString();
    }
}
