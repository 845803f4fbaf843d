#include "ftp/listing_parser.h"

#include <algorithm>

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser_forms.h"

namespace {

// No real listing line comes near this (a name plus a link target of
// PATH_MAX); anything longer is garbage and is not worth scanning.
constexpr qsizetype MaxLineLength = 16384;

bool IsControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

} // namespace

bool IsAcceptableListingName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || IsControl(c))
            return false;
    }
    return true;
}

bool LinkTargetLooksLikeFile(QStringView link)
{
    static const char16_t *const fileHints[] = {u".gz", u".exe", u".txt", u".tar",
                                                u"copying", u"readme", u".diff"};
    for (const char16_t *hint : fileHints) {
        if (link.contains(QStringView(hint), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ParseListingLine(TMFtpServerType type, QStringView line, QDate today, TMFtpListEntry &entry)
{
    entry = TMFtpListEntry();
    if (line.isEmpty() || line.size() > MaxLineLength)
        return false;

    bool ok = false;
    if (line.front() == u'+') {
        ok = ParseEplfLine(line.mid(1), entry);
    } else {
        switch (type) {
        case ftpstVmsMultinet:
        case ftpstVmsUcx:
            ok = ParseVmsLine(line, today, entry);
            break;
        case ftpstVM:
            ok = ParseVmLine(line, today, entry);
            break;
        case ftpstVMVPS:
            ok = ParseVmVpsLine(line, today, entry);
            break;
        default:
            if (line.front().isDigit())
                ok = ParseDosLine(line, entry);
            else
                ok = ParseUnixLine(type, line, today, entry);
            break;
        }
    }
    if (!ok || !IsAcceptableListingName(entry.Name)) {
        entry = TMFtpListEntry();
        return false;
    }
    // The date text is the server's own; records keep it in comma-separated
    // lines, so a date that holds a comma or a control character is no date.
    const bool unsafeDate = std::any_of(entry.Date.cbegin(), entry.Date.cend(), [](QChar c) {
        return c == u',' || c.category() == QChar::Other_Control;
    });
    if (unsafeDate)
        entry.Date = QString::fromLatin1(UnknownListingDate);
    return true;
}

void AddListingEntry(const TMFtpListEntry &entry,
                     QStringList &directories, TMFtpFileInfoList &directoryInfos,
                     QStringList &files, TMFtpFileInfoList &fileInfos)
{
    QStringList &names = entry.IsDirectory ? directories : files;
    TMFtpFileInfoList &infos = entry.IsDirectory ? directoryInfos : fileInfos;
    names.append(entry.Name);
    infos.Add(entry.Attributes, entry.Date, entry.Size, entry.Link);
}
