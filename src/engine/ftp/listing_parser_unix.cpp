#include "ftp/listing_parser_fields.h"
#include "ftp/listing_parser_forms.h"

namespace {

bool IsDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool IsMonthName(QStringView text)
{
    static const char16_t *const months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    for (const char16_t *month : months) {
        if (text.compare(QStringView(month), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Where the size sits depends on the family and on which of link count,
// owner and group the server prints.
int SizeFieldIndex(TMFtpServerType type, bool isDirectory, const TListingFields &fields)
{
    switch (type) {
    case ftpstNetTerm: return 2;
    case ftpstNetware: return 3;
    case ftpstNetPresenz: return isDirectory ? 2 : 3;
    default: break;
    }
    const QStringView links = fields.Field(1);
    if (links.isEmpty())
        return -1;
    if (links.front() == u'[' || fields.Field(0).size() > 10)
        return 3;
    return fields.Field(2).size() <= 8 ? 4 : 3;
}

// The guess above fails for owners of more than eight characters or a
// missing group; the size is then the number right before the month name.
int CheckedSizeFieldIndex(int k, const TListingFields &fields)
{
    if (k >= 0 && IsMonthName(fields.Field(k + 1)))
        return k;
    for (int j = 1; fields.Has(j + 3); ++j) {
        if (IsDigits(fields.Field(j)) && IsMonthName(fields.Field(j + 1)))
            return j;
    }
    return k;
}

QString Joined(const TListingFields &fields, int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i) {
        if (i > from)
            text += u' ';
        text += fields.Field(i);
    }
    return text;
}

} // namespace

bool ParseUnixLine(TMFtpServerType type, QStringView line, QDate today, TMFtpListEntry &entry)
{
    const QChar kind = line.front();
    bool isLink = false;
    switch (kind.unicode()) {
    case 'd': entry.IsDirectory = true; break;
    case '-':
    case 'f': entry.IsDirectory = false; break;
    case 'l': entry.IsDirectory = true; isLink = true; break;
    default: return false;
    }

    const TListingFields fields(line);
    entry.Attributes = fields.Field(0).toString();

    const int k = CheckedSizeFieldIndex(SizeFieldIndex(type, entry.IsDirectory, fields), fields);
    if (k < 0 || !fields.Has(k + 3))
        return false;
    entry.Size = fields.Field(k).toString();
    entry.Date = UnixDateToText(Joined(fields, k + 1, 3), today);

    // Only a link line carries " -> target"; elsewhere "->" is part of the name.
    const qsizetype nameStart = fields.End(k + 3) + 1;
    qsizetype nameEnd = line.size();
    if (isLink) {
        const qsizetype arrow = line.indexOf(u"->", nameStart);
        if (arrow >= 0) {
            nameEnd = arrow;
            entry.Link = line.mid(arrow).toString();
            if (LinkTargetLooksLikeFile(entry.Link))
                entry.IsDirectory = false;
        }
    }
    entry.Name = line.mid(nameStart, qMax<qsizetype>(0, nameEnd - nameStart)).trimmed().toString();
    return true;
}

// "01-16-02  11:14AM       <DIR>          name": the name starts in column 40,
// or after the size when a wide size or a four-digit year pushes it on.
bool ParseDosLine(QStringView line, TMFtpListEntry &entry)
{
    constexpr qsizetype NameColumn = 39;
    const TListingFields fields(line);

    const QStringView size = fields.Field(2);
    if (size == u"<DIR>") {
        entry.IsDirectory = true;
        entry.Size = QStringLiteral("0");
    } else {
        entry.Size = size.toString();
    }

    QString date = fields.Field(0).toString();
    if (date.size() > 2)
        date[2] = u'/';
    if (date.size() > 5)
        date[5] = u'/';
    const QStringView time = fields.Field(1);
    entry.Date = QString(date + u' ' + time.left(5) + u' ' + time.mid(5, 2)).trimmed();

    qsizetype nameStart = NameColumn;
    if (fields.Has(2))
        nameStart = qMax(nameStart, fields.End(2) + 1);
    entry.Name = line.mid(nameStart).trimmed().toString();
    return true;
}
