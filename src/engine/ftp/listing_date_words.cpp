#include "ftp/listing_date_words.h"

bool AllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

namespace {

struct TTime
{
    int hour = -1;
    int minute = -1;
    bool seconds = false;
    bool ok() const { return hour >= 0; }
};

// Drops one trailing mark a locale may put after a number or an
// abbreviation ("8.", "08,", "janv.", "8日").
QStringView WithoutMark(QStringView word, QStringView marks)
{
    if (!word.isEmpty() && marks.contains(word.back()))
        return word.chopped(1);
    return word;
}

int Day(QStringView word)
{
    const QStringView digits = WithoutMark(word, u".,日일");
    if (digits.size() > 2 || !AllDigits(digits))
        return 0;
    const int day = digits.toInt();
    return day >= 1 && day <= 31 ? day : 0;
}

int Year(QStringView word)
{
    const QStringView digits = WithoutMark(word, u"年년");
    return digits.size() == 4 && AllDigits(digits) ? digits.toInt() : 0;
}

// "9:05", "11:22", "11:22:33", "11:22:33.000000000".
TTime Time(QStringView word)
{
    TTime t;
    const qsizetype dot = word.indexOf(u'.');
    if (dot >= 0) {
        if (!AllDigits(word.mid(dot + 1)))
            return t;
        word = word.left(dot);
    }
    const QList<QStringView> parts = word.split(u':');
    if (parts.size() < 2 || parts.size() > 3 || (dot >= 0 && parts.size() != 3))
        return t;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!AllDigits(parts[i]) || parts[i].size() > 2 || (i > 0 && parts[i].size() != 2))
            return t;
    }
    const int hour = parts[0].toInt();
    const int minute = parts[1].toInt();
    if (hour > 23 || minute > 59 || (parts.size() == 3 && parts[2].toInt() > 60))
        return t;
    t.hour = hour;
    t.minute = minute;
    t.seconds = parts.size() == 3;
    return t;
}

// "+0200", "-0530": the zone of ls --full-time.
bool Zone(QStringView word)
{
    return word.size() == 5 && (word[0] == u'+' || word[0] == u'-') && AllDigits(word.mid(1));
}

bool Weekday(QStringView word)
{
    static const char *const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    for (const char *day : days) {
        if (word.compare(QLatin1StringView(day), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString Compose(int year, int month, int day, TTime time)
{
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(Two(month), Two(day), time.ok() ? Two(time.hour) : QStringLiteral("12"),
             time.ok() ? Two(time.minute) : QStringLiteral("00"));
}

// A date listed with a time of day instead of a year lies within the last
// months; one that would lie more than a day ahead is last year's.
int YearOfRecentDate(int month, int day, QDate today)
{
    int year = today.year();
    const QDate listed(year, month, day);
    if (listed.isValid() && listed > today.addDays(1))
        --year;
    return year;
}

TListingDateRead Done(int words, int year, int month, int day, TTime time)
{
    if (!QDate(year, month, day).isValid())
        return {};
    return {words, Compose(year, month, day, time)};
}

// Month name (or "10月"), then day, then a time or a year; with a comma
// after the day the year comes next and a time may follow it.
TListingDateRead MonthFirst(const QStringView *w, int words0, QDate today)
{
    const int month = ListingMonthFromName(w[0]);
    const int day = Day(w[1]);
    if (month == 0 || day == 0)
        return {};
    if (w[1].endsWith(u',')) {
        const int year = Year(w[2]);
        if (year == 0)
            return {};
        const TTime time = Time(w[3]);
        return Done(words0 + (time.ok() ? 4 : 3), year, month, day, time);
    }
    const TTime time = Time(w[2]);
    if (time.ok()) {
        // ls --full-time of old: "Apr  8 11:22:33 2003".
        if (time.seconds && Year(w[3]) != 0)
            return Done(words0 + 4, Year(w[3]), month, day, time);
        return Done(words0 + 3, YearOfRecentDate(month, day, today), month, day, time);
    }
    const int year = Year(w[2]);
    if (year == 0)
        return {};
    return Done(words0 + 3, year, month, day, TTime());
}

// "01 oct 2004", "8. Okt 12:34".
TListingDateRead DayFirst(const QStringView *w, QDate today)
{
    const int day = Day(w[0]);
    const int month = ListingMonthFromName(w[1]);
    if (day == 0 || month == 0)
        return {};
    const TTime time = Time(w[2]);
    if (time.ok())
        return Done(3, YearOfRecentDate(month, day, today), month, day, time);
    const int year = Year(w[2]);
    return year ? Done(3, year, month, day, TTime()) : TListingDateRead();
}

// "2005-04-08", "1999/10/12", "2004.07.15", "24-04-2003", "10/21/1997",
// "09-26" (with a time only), each optionally followed by a time and, after
// a time with seconds, a zone.
TListingDateRead Numeric(const QStringView *w, QDate today)
{
    const QStringView word = w[0];
    QChar separator;
    for (QChar c : {QChar(u'-'), QChar(u'/'), QChar(u'.')}) {
        if (word.contains(c))
            separator = c;
    }
    if (separator.isNull())
        return {};
    const QList<QStringView> parts = word.split(separator);
    for (QStringView part : parts) {
        if (!AllDigits(part) || part.size() > 4)
            return {};
    }
    const TTime time = Time(w[1]);
    int words = 1;
    if (time.ok())
        words = time.seconds && Zone(w[2]) ? 3 : 2;

    if (parts.size() == 2) {
        // ls's "iso" style for recent files: month-day and a time.
        if (!time.ok() || parts[0].size() > 2 || parts[1].size() > 2)
            return {};
        const int month = parts[0].toInt();
        const int day = parts[1].toInt();
        return Done(words, YearOfRecentDate(month, day, today), month, day, time);
    }
    if (parts.size() != 3)
        return {};
    const int a = parts[0].toInt();
    const int b = parts[1].toInt();
    const int c = parts[2].toInt();
    if (parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2)
        return Done(words, a, b, c, time);
    if (parts[2].size() != 4 || parts[0].size() > 2 || parts[1].size() > 2)
        return {};
    // Day and month in either order: the one above 12 is the day; when both
    // could be months, "/" is the American order and "-" or "." the European.
    const bool dayFirst = a > 12 || (b <= 12 && separator != u'/');
    return dayFirst ? Done(words, c, b, a, time) : Done(words, c, a, b, time);
}

} // namespace

int ListingMonthFromName(QStringView word)
{
    // A number with the CJK month sign.
    if (word.size() >= 2 && (word.back() == u'月' || word.back() == u'월')) {
        const QStringView digits = word.chopped(1);
        const int month = AllDigits(digits) && digits.size() <= 2 ? digits.toInt() : 0;
        return month >= 1 && month <= 12 ? month : 0;
    }
    const QString name = WithoutMark(word, u".").toString().toLower();
    if (name.size() < 3 || name.size() > 10)
        return 0;
    for (QChar c : name) {
        if (!c.isLetter())
            return 0;
    }
    // The first letters of the month in each language, so abbreviations
    // ("janv.", "mrt", "сент") and full names ("März", "juni") both match.
    struct TStem
    {
        const char16_t *stem;
        int month;
    };
    static const TStem stems[] = {
        {u"jan", 1},  {u"jän", 1},  {u"ene", 1},  {u"gen", 1},  {u"sty", 1},  {u"янв", 1},
        {u"feb", 2},  {u"fév", 2},  {u"fev", 2},  {u"lut", 2},  {u"фев", 2},
        {u"mar", 3},  {u"mär", 3},  {u"mrz", 3},  {u"mrt", 3},  {u"мар", 3},
        {u"apr", 4},  {u"avr", 4},  {u"abr", 4},  {u"kwi", 4},  {u"апр", 4},
        {u"may", 5},  {u"mai", 5},  {u"maj", 5},  {u"mag", 5},  {u"mei", 5},  {u"мая", 5},
        {u"май", 5},
        {u"jun", 6},  {u"juin", 6}, {u"giu", 6},  {u"cze", 6},  {u"июн", 6},
        {u"jul", 7},  {u"juil", 7}, {u"lug", 7},  {u"lip", 7},  {u"июл", 7},
        {u"aug", 8},  {u"aoû", 8},  {u"aou", 8},  {u"ago", 8},  {u"sie", 8},  {u"авг", 8},
        {u"sep", 9},  {u"set", 9},  {u"wrz", 9},  {u"сен", 9},
        {u"oct", 10}, {u"okt", 10}, {u"ott", 10}, {u"out", 10}, {u"paź", 10}, {u"paz", 10},
        {u"окт", 10},
        {u"nov", 11}, {u"lis", 11}, {u"ноя", 11},
        {u"dec", 12}, {u"déc", 12}, {u"dez", 12}, {u"dic", 12}, {u"des", 12}, {u"gru", 12},
        {u"дек", 12},
    };
    for (const TStem &s : stems) {
        if (name.startsWith(QStringView(s.stem)))
            return s.month;
    }
    return 0;
}

TListingDateRead ReadListingDate(const QStringView *words, int count, QDate today)
{
    if (!today.isValid())
        today = QDate::currentDate();
    QStringView w[6];
    for (int i = 0; i < 6 && i < count; ++i)
        w[i] = words[i];

    // "Tue Apr  8 11:22:33 2003": a weekday before the month name.
    if (Weekday(w[0])) {
        const TListingDateRead read = MonthFirst(w + 1, 1, today);
        return read.words == 5 ? read : TListingDateRead();
    }
    TListingDateRead read = MonthFirst(w, 0, today);
    if (read.words == 0)
        read = DayFirst(w, today);
    if (read.words == 0)
        read = Numeric(w, today);
    return read;
}
