// The replies a session reads after login: FEAT (the input split into the
// lines of one reply) and EPSV, and the fingerprint text `trust` takes.

#include "fuzz_support.h"

#include "ftp/ftp_features.h"
#include "ftp/tls_certificate.h"

#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QStringList lines = text.split(QLatin1Char('\n'));
    const TMFtpFeatures features = ParseFeatReply(lines);
    FUZZ_CHECK(features.Known == lines.first().startsWith(QLatin1String("211")), text);
    FUZZ_CHECK(features.Known || features.Keywords.isEmpty(), text);
    FUZZ_CHECK(!features.Utf8 || features.Keywords.contains(QLatin1String("UTF8")), text);
    FUZZ_CHECK(!features.Epsv || features.Keywords.contains(QLatin1String("EPSV")), text);
    QStringList unique = features.Keywords;
    unique.removeDuplicates();
    FUZZ_CHECK(unique.size() == features.Keywords.size(), text);

    for (const QString &line : lines) {
        const std::optional<quint16> port = ParseEpsvReply(line);
        if (!port)
            continue;
        // Only a 229 with a port and nothing that could steer the data
        // connection elsewhere.
        FUZZ_CHECK(line.startsWith(QLatin1String("229")), line);
        FUZZ_CHECK(*port > 0, line);
        const QString inner = line.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        FUZZ_CHECK(inner.endsWith(QString::number(*port) + inner.at(0)), line);
        FUZZ_CHECK(!inner.contains(QLatin1Char('.')), line);
    }

    const QString fingerprint = NormalizeFingerprint(text);
    FUZZ_CHECK(fingerprint.isEmpty() || (fingerprint.size() == 95 && NormalizeFingerprint(fingerprint) == fingerprint), text);
    return 0;
}
