// The pure pieces of the FTP dialogue, on arbitrary reply text: PASV
// replies, SYST replies, quoted PWD paths, DOS directory forms, reply
// numbers, the password mask of the command trace and the first command of
// every proxy scheme.

#include "fuzz_support.h"

#include "ftp/ftp_protocol.h"

#include <QStringList>

// Decodes the input as UTF-8 and feeds the same text to each parser, then checks with FUZZ_CHECK
// what its result must satisfy; calls with no check only have to return.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const TMFtpPassiveTarget target = ParsePassiveReply(text);
    if (target.Valid) {
        // A valid target must be a dotted quad with every part from 0 to 255.
        const QStringList octets = target.Address.split(QLatin1Char('.'));
        FUZZ_CHECK(octets.size() == 4, target.Address);
        for (const QString &octet : octets) {
            bool ok = false;
            const int n = octet.toInt(&ok);
            FUZZ_CHECK(ok && n >= 0 && n <= 255, target.Address);
        }
    }

    // Each of three starting types is tried; the result must stay inside the enum.
    for (int current : {int(ftpstAutoDetect), int(ftpstUNIX), int(ftpstMVS)}) {
        const TMFtpServerType type = DetectServerType(text, TMFtpServerType(current));
        FUZZ_CHECK(type >= 0 && type < TMFtpServerTypeCount, text);
    }

    bool found = false;
    const QString quoted = QuotedPath(text, &found);
    FUZZ_CHECK(found || quoted.isEmpty(), text);
    ConvertDosDirectory(quoted);
    ConvertDosDirectory(text);
    FUZZ_CHECK(ReplyNumber(text) >= -1, text);

    const bool breaks = text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))
        || text.contains(QChar(0));
    FUZZ_CHECK(HasLineBreakCharacters(text) == breaks, text);

    // For text "ab" the line is "PASS ab\r\n" and must mask to "PASS ****", so CR and LF are
    // starred too.
    const QString pass = QStringLiteral("PASS ") + text + QStringLiteral("\r\n");
    const QString masked = MaskedCommandTrace(pass);
    FUZZ_CHECK(masked == QStringLiteral("PASS ") + QString(text.size() + 2, QLatin1Char('*')), masked);
    // Text not starting with "PASS " must pass through unchanged.
    FUZZ_CHECK(MaskedCommandTrace(text) == text || text.startsWith(QLatin1String("PASS ")), text);

    // For 5 characters, half is 2: the user gets the first 2, the host the last 3.
    const int half = int(text.size() / 2);
    const QString user = text.left(half);
    const QString host = text.mid(half);
    for (int type = proxyNone; type <= proxyUserSite; ++type) {
        const TMFtpProxyLogin login = ProxyFirstCommand(TMFtpProxyType(type), host, 21, user,
                                                        QStringLiteral("proxyuser"));
        if (!HasLineBreakCharacters(user) && !HasLineBreakCharacters(host))
            FUZZ_CHECK(!HasLineBreakCharacters(login.Command), login.Command);
    }
    if (size >= 2)
        MapSocketError(quint16(data[0] | data[1] << 8));
    return 0;
}
