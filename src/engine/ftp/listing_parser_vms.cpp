#include "ftp/listing_parser_fields.h"
#include "ftp/listing_parser_forms.h"

#include <algorithm>

namespace {

// These families have no link column of their own; a "->" still marks a
// link and decides between file and directory as for Unix lines.
void ApplyLinkRule(QStringView line, TMFtpListEntry &entry)
{
    const qsizetype arrow = line.indexOf(u"->");
    if (arrow < 0)
        return;
    entry.Link = line.mid(arrow).toString();
    entry.IsDirectory = !LinkTargetLooksLikeFile(entry.Link);
}

QString ShortDate(const TListingFields &fields, int n)
{
    const QString text = fields.Field(n).toString() + u' ' + fields.Field(n + 1);
    const QString date = ReadShortDate(text);
    return date.isEmpty() ? QString::fromLatin1(UnknownListingDate) : date;
}

// Blocks used, optionally "/" and blocks allocated: "4", "213/216".
bool IsBlockCount(QStringView text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QStringView used = slash < 0 ? text : text.left(slash);
    const QStringView allocated = slash < 0 ? QStringView(u"0") : text.mid(slash + 1);
    auto digits = [](QStringView t) {
        return !t.isEmpty()
               && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    return digits(used) && digits(allocated);
}

} // namespace

// "NAME.EXT;1   2/4   12-JAN-1998 10:00:00 [GROUP,OWNER] (RWED,RWED,RE,)".
// A long name may stand alone on its line with the details on the next;
// the session joins the two (JoinedListingLine) and a lone name is
// skipped. Where the size should be, an error line has its message
// ("No privilege for attempted operation"): no entry.
bool ParseVmsLine(QStringView line, QDate, TMFtpListEntry &entry)
{
    const TListingFields fields(line);
    const QStringView first = fields.Field(0);
    const qsizetype semicolon = first.indexOf(u';');
    if (semicolon < 0)
        return false;
    QStringView name = first.left(semicolon);
    const qsizetype dir = name.indexOf(u".DIR");
    if (dir >= 0) {
        entry.IsDirectory = true;
        name = name.left(dir);
    }
    if (!IsBlockCount(fields.Field(1)))
        return false;
    entry.Name = name.toString();
    entry.Size = fields.Field(1).toString();
    entry.Date = ShortDate(fields, 2);
    ApplyLinkRule(line, entry);
    return true;
}

// "PROFILE  EXEC  A1  V  71  22  1  1998-01-12 10:00:00 ...": file name and
// file type are the first two fields.
bool ParseVmLine(QStringView line, QDate, TMFtpListEntry &entry)
{
    const TListingFields fields(line);
    if (fields.Field(0).isEmpty() || fields.Field(1).isEmpty())
        return false;
    entry.Name = fields.Field(0).toString() + u'.' + fields.Field(1);
    entry.Size = fields.Field(3).toString();
    entry.Date = ShortDate(fields, 6);
    ApplyLinkRule(line, entry);
    return true;
}

// Summary lines ("Totals:", track counts, rules of "=") carry no entry.
bool ParseVmVpsLine(QStringView line, QDate, TMFtpListEntry &entry)
{
    static const char16_t *const summaries[] = {u"=", u"totals:", u" rf trks", u"track limit"};
    for (const char16_t *summary : summaries) {
        if (line.contains(QStringView(summary), Qt::CaseInsensitive))
            return false;
    }
    const TListingFields fields(line);
    if (fields.Field(0).isEmpty() || fields.Field(1).isEmpty())
        return false;
    // Name and type as for VM, so a file keeps the name it is stored under.
    entry.Name = fields.Field(0).toString() + u'.' + fields.Field(1);
    entry.Size = fields.Field(2).toString();
    entry.Date = ShortDate(fields, 6);
    ApplyLinkRule(line, entry);
    return true;
}

QString JoinedListingLine(TMFtpServerType type, QStringView previous, QStringView line)
{
    if (type != ftpstVmsMultinet && type != ftpstVmsUcx)
        return line.toString();
    const QStringView name = previous.trimmed();
    const QStringView details = line.trimmed();
    if (name.isEmpty() || name.contains(u' ') || !name.contains(u';') || details.isEmpty())
        return line.toString();
    const qsizetype blank = details.indexOf(u' ');
    if (details.left(blank < 0 ? details.size() : blank).contains(u';'))
        return line.toString();
    return name.toString() + u' ' + details;
}
