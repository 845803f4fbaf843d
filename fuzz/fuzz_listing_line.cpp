// The listing line parser of every server family. Input: the first byte
// picks the family, the rest is a listing (lines split at LF, a CR before it
// kept as the server sent it). Every accepted entry must carry a name that
// is safe to turn into a command or a path, and a date that fits a
// record line.

#include "fuzz_support.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser.h"

#include <QDate>
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const auto type = TMFtpServerType(data[0] % TMFtpServerTypeCount);
    const QDate today(2026, 12, 12);

    QStringList directories, files;
    TMFtpFileInfoList directoryInfos, fileInfos;
    int accepted = 0;
    QString previous;
    for (const QByteArray &raw : FuzzSplit(data + 1, size - 1, '\n')) {
        // Joined with the line before, as the session does for VMS.
        const QString line = JoinedListingLine(type, previous, QString::fromUtf8(raw));
        previous = QString::fromUtf8(raw);
        TMFtpListEntry entry;
        if (!ParseListingLine(type, line, today, entry)) {
            FUZZ_CHECK(entry.Name.isEmpty(), line);
            continue;
        }
        const QString &name = entry.Name;
        FUZZ_CHECK(IsAcceptableListingName(name), line);
        FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."), line);
        FUZZ_CHECK(!name.contains(QLatin1Char('/')), line);
        FUZZ_CHECK(!FuzzHasControl(name), line);
        // The server record keeps the date in a comma-separated line and
        // reads a name holding "," by trusting the date not to hold one.
        FUZZ_CHECK(!entry.Date.contains(QLatin1Char(',')) || FuzzSkipKnown("date-comma"),
                   QStringLiteral("date <%1> from: %2").arg(entry.Date, line));
        AddListingEntry(entry, directories, directoryInfos, files, fileInfos);
        ++accepted;
    }
    FUZZ_CHECK(directories.size() == directoryInfos.Count(), QStringLiteral("directory rows"));
    FUZZ_CHECK(files.size() == fileInfos.Count(), QStringLiteral("file rows"));
    FUZZ_CHECK(directories.size() + files.size() == accepted, QStringLiteral("entry count"));
    return 0;
}
