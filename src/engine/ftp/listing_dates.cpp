/*
 * Turns the date texts of listings into "yyyy/mm/dd hh:mm". UnixDateToText reads a month name, a
 * day and then a time or a year by position, and ends in UnknownListingDate when the result holds
 * anything but digits, "/", ":" and blanks. UnixTimeToText prints epoch seconds in UTC.
 * ReadShortDate tries a day-name-year form, then ISO, then the American order, and ShortDateToText
 * hands any text none of them matches to UnixDateToText, so it never answers an empty string.
 */
#include "ftp/listing_dates.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Gives a null QChar outside the text, so the month lookup can probe letters 1 and 2 of a short
// word without a bounds check of its own.
QChar At(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() ? text[i] : QChar();
}

// The month of a listing's month name, judged from as few letters as the
// names need (upper-case first letter only, as servers print them).
QString MonthFromName(QStringView text)
{
    // Only the letters that tell names apart are read: "Apr"/"Aug" by the second letter,
    // "Jan"/"Jun"/"Jul" by the second and third, "Mar"/"May" by the third.
    switch (At(text, 0).unicode()) {
    case 'A': return At(text, 1) == u'p' ? QStringLiteral("04") : QStringLiteral("08");
    case 'D': return QStringLiteral("12");
    case 'F': return QStringLiteral("02");
    case 'J':
        if (At(text, 1) == u'a')
            return QStringLiteral("01");
        return At(text, 2) != u'n' ? QStringLiteral("07") : QStringLiteral("06");
    case 'M': return At(text, 2) != u'r' ? QStringLiteral("05") : QStringLiteral("03");
    case 'N': return QStringLiteral("11");
    case 'O': return QStringLiteral("10");
    case 'S': return QStringLiteral("09");
    default: return QString();
    }
}

int MonthFromAbbreviation(QStringView name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1StringView(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Two-digit years are windowed at 70: "98" gives 1998, "04" gives 2004; longer texts are taken as
// they stand.
int FullYear(QStringView text)
{
    const int year = text.toInt();
    if (text.size() > 2)
        return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

QString Compose(int year, int month, int day, QStringView hour, QStringView minute)
{
    // A missing hour and minute give "12:00"; the minute is passed as written, since each caller's
    // pattern makes it two digits.
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(Two(month), Two(day))
        .arg(hour.isEmpty() ? QStringLiteral("12") : Two(hour.toInt()),
             minute.isEmpty() ? QStringLiteral("00") : minute.toString());
}

} // namespace

QString UnixDateToText(QStringView text, QDate today)
{
    if (!today.isValid())
        today = QDate::currentDate();

    const QString month = MonthFromName(text);

    QStringView rest;
    // Skips the month word and every blank after it, so "Apr  8" and "Apr 18" both leave the day
    // first in rest.
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0) {
        rest = text.mid(blank + 1);
        while (!rest.isEmpty() && rest.front() == u' ')
            rest = rest.mid(1);
    }

    QString day = rest.left(2).trimmed().toString();
    if (day.size() == 1)
        day.prepend(u'0');
    // The day took one or two characters: in "8 11:22" the character at 2 is '1', so two are
    // dropped; in "18 11:22" it is a blank, so three are.
    rest = rest.mid(At(rest, 2) != u' ' ? 2 : 3);

    QString year;
    QString time;
    if (rest.contains(u':')) {
        int y = today.year();
        // A time instead of a year means "within the last months"; a date
        // that would lie ahead of today belongs to the year before.
        bool dayOk = false;
        const int d = day.toInt(&dayOk);
        if (!month.isEmpty() && dayOk) {
            const QDate listed(y, month.toInt(), d);
            if (listed.isValid() && listed > today.addDays(1))
                --y;
        }
        year = QString::number(y);
        // "9:05" is four characters and gets a leading zero, giving "09:05".
        time = rest.trimmed().left(5).toString();
        if (time.size() < 5)
            time.prepend(u'0');
    } else {
        year = rest.trimmed().toString();
        time = QStringLiteral("12:00");
    }
    // Whatever the server wrote goes into records and reports: a form this
    // conversion does not understand must not carry its commas or control
    // characters there.
    static const QRegularExpression sane(QStringLiteral("^[0-9/: ]{0,32}$"));
    const QString composed = year + u'/' + month + u'/' + day + u' ' + time;
    if (!sane.match(composed).hasMatch())
        return QString::fromLatin1(UnknownListingDate);
    return composed;
}

QString UnixTimeToText(QStringView seconds)
{
    // 0001-01-01 to 9999-12-31: beyond that the text is no date we can print.
    constexpr qint64 earliest = -62135596800LL;
    constexpr qint64 latest = 253402300799LL;
    bool ok = false;
    const qint64 secs = seconds.trimmed().toLongLong(&ok);
    if (!ok || secs < earliest || secs > latest)
        return QString::fromLatin1(UnknownListingDate);
    // The format names no seconds, so they are dropped: 86399 gives "1970/01/01 23:59".
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString ReadShortDate(QStringView text)
{
    static const QRegularExpression vms(QStringLiteral(
        "^(\\d{1,2})-([A-Za-z]{3})-(\\d{4}|\\d{2})(?: +(\\d{1,2}):(\\d{2}))?"));
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: +(\\d{1,2}):(\\d{2}))?"));
    static const QRegularExpression us(QStringLiteral(
        "^(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})(?: +(\\d{1,2}):(\\d{2}))?"));

    int year = 0;
    int month = 0;
    int day = 0;
    QRegularExpressionMatch m;
    // Each form is anchored at the start and tried in turn; m keeps the first match, and its
    // groups 4 and 5 are the optional time whichever form matched.
    if ((m = vms.match(text.toString())).hasMatch()) {
        day = m.capturedView(1).toInt();
        month = MonthFromAbbreviation(m.capturedView(2));
        year = FullYear(m.capturedView(3));
    } else if ((m = iso.match(text.toString())).hasMatch()) {
        year = m.capturedView(1).toInt();
        month = m.capturedView(2).toInt();
        day = m.capturedView(3).toInt();
    } else if ((m = us.match(text.toString())).hasMatch()) {
        month = m.capturedView(1).toInt();
        day = m.capturedView(2).toInt();
        year = FullYear(m.capturedView(3));
    }
    // The date must exist and an hour, when present, be below 24: "01/12/98 10:00" reads as month
    // 1, day 12, 1998, giving "1998/01/12 10:00".
    if (m.hasMatch() && QDate(year, month, day).isValid()
        && (m.capturedView(4).isEmpty() || m.capturedView(4).toInt() < 24))
        return Compose(year, month, day, m.capturedView(4), m.capturedView(5));
    return QString();
}

QString ShortDateToText(QStringView text, QDate today)
{
    const QString read = ReadShortDate(text);
    return read.isEmpty() ? UnixDateToText(text, today) : read;
}
