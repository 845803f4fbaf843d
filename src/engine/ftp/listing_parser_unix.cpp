#include "ftp/listing_date_words.h"
#include "ftp/listing_parser_fields.h"
#include "ftp/listing_parser_forms.h"

#include <QRegularExpression>

namespace {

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

bool IsSize(QStringView text)
{
    return AllDigits(text);
}

// The date after size field k; how many words it took (0: none known).
TListingDateRead DateAfter(const TListingFields &fields, int k, QDate today)
{
    constexpr int MaxWords = 5;
    QStringView words[MaxWords];
    int present = 0;
    while (present < MaxWords && fields.Has(k + 1 + present)) {
        words[present] = fields.Field(k + 1 + present);
        ++present;
    }
    return ReadListingDate(words, present, today);
}

// Where the size and the date are. The guess above fails for owners of
// more than eight characters or a missing group; the size is then the
// first number that a date follows. A line whose date has no shape known
// here keeps the three-word date of the classic form, and the date is
// unknown.
bool FindSizeAndDate(int k, const TListingFields &fields, QDate today, int &size,
                     TListingDateRead &date)
{
    if (k >= 0 && (IsSize(fields.Field(k)) || IsMonthName(fields.Field(k + 1)))) {
        date = DateAfter(fields, k, today);
        if (date.words > 0) {
            size = k;
            return true;
        }
    }
    for (int j = 1; fields.Has(j + 1); ++j) {
        if (!IsSize(fields.Field(j)))
            continue;
        date = DateAfter(fields, j, today);
        if (date.words > 0) {
            size = j;
            return true;
        }
    }
    if (k >= 0 && !IsMonthName(fields.Field(k + 1))) {
        for (int j = 1; fields.Has(j + 3); ++j) {
            if (AllDigits(fields.Field(j)) && IsMonthName(fields.Field(j + 1))) {
                k = j;
                break;
            }
        }
    }
    if (k < 0 || !fields.Has(k + 3) || !IsSize(fields.Field(k)))
        return false;
    size = k;
    date = {3, QString::fromLatin1(UnknownListingDate)};
    return true;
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

    int k = -1;
    TListingDateRead date;
    if (!FindSizeAndDate(SizeFieldIndex(type, entry.IsDirectory, fields), fields, today, k, date))
        return false;
    entry.Size = fields.Field(k).toString();
    entry.Date = date.text;

    // Only a link line carries " -> target"; elsewhere "->" is part of the name.
    const qsizetype nameStart = fields.End(k + date.words) + 1;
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

// "01-16-02  11:14AM       <DIR>          name": date, time, "<DIR>" or
// the size, then the name. Servers align the columns differently, so the
// fields are read by position in the line, not by column; the size may be
// written with thousands separators ("9,730").
bool ParseDosLine(QStringView line, TMFtpListEntry &entry)
{
    static const QRegularExpression dateForm(QStringLiteral("^\\d{1,4}([-/.])\\d{1,2}\\1\\d{1,4}$"));
    static const QRegularExpression timeForm(
        QStringLiteral("^(\\d{1,2}:\\d{2})(?::\\d{2})?([AaPp][Mm])?$"));
    const TListingFields fields(line);

    const QStringView date = fields.Field(0);
    if (!dateForm.match(date.toString()).hasMatch())
        return false;
    int sizeField = 2;
    const QRegularExpressionMatch time = timeForm.match(fields.Field(1).toString());
    if (!time.hasMatch())
        return false;
    QString meridiem = time.captured(2).toUpper();
    // "11:14 AM": the mark as a word of its own.
    const QStringView next = fields.Field(2);
    if (meridiem.isEmpty() && (next.compare(u"AM", Qt::CaseInsensitive) == 0
                               || next.compare(u"PM", Qt::CaseInsensitive) == 0)) {
        meridiem = next.toString().toUpper();
        sizeField = 3;
    }
    QString clock = time.captured(1);
    if (clock.size() < 5)
        clock.prepend(u'0');

    if (!fields.Has(sizeField))
        return false;
    const QStringView size = fields.Field(sizeField);
    if (size == u"<DIR>") {
        entry.IsDirectory = true;
        entry.Size = QStringLiteral("0");
    } else {
        QString digits;
        for (QChar c : size) {
            if (c == u',' || c == u'.' || c == u'\'' || c == QChar(0xa0))
                continue;
            digits += c;
        }
        if (!AllDigits(digits) || !size.front().isDigit())
            return false;
        entry.Size = digits;
    }

    QString dateText = date.toString();
    dateText.replace(u'-', u'/').replace(u'.', u'/');
    entry.Date = QString(dateText + u' ' + clock + u' ' + meridiem).trimmed();
    entry.Name = line.mid(fields.End(sizeField) + 1).trimmed().toString();
    return true;
}
