/*
 * Checks the conversions that turn the date columns of FTP directory listings into yyyy/mm/dd
 * hh:mm text, where a missing time becomes 12:00 and an unreadable value becomes 1/1/80 12:00.
 * UnixDateToText reads ls-style month-day-year or month-day-time and picks the year from the today
 * passed in; UnixTimeToText takes seconds since 1970; ShortDateToText tries numeric and
 * day-month-year forms before the month-name conversion. ListingMonthFromName and ReadListingDate
 * cover localized month names and report how many blank-separated words a date used.
 */
#include "ftp/listing_date_words.h"
#include "ftp/listing_dates.h"

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    const char *text;
    QDate today;
    const char *expected;
};

TEST(ListingDates, UnixDateConversion)
{
    const QDate dec12(2026, 12, 12);
    // For time forms the year is today's unless that puts the date more than a day ahead, in which
    // case it is the year before: Dec 13 with today Dec 12 stays 2026, Dec 24 becomes 2025.
    const DateCase cases[] = {
        {"Jan 5 1998", dec12, "1998/01/05 12:00"},
        {"Feb 28 2001", dec12, "2001/02/28 12:00"},
        {"Mar 3 2003", dec12, "2003/03/03 12:00"},
        {"Apr 10 2020", dec12, "2020/04/10 12:00"},
        {"May 30 1999", dec12, "1999/05/30 12:00"},
        {"Jun 30 1999", dec12, "1999/06/30 12:00"},
        {"Jul 15 2004", dec12, "2004/07/15 12:00"},
        {"Aug 1 2019", dec12, "2019/08/01 12:00"},
        {"Sep 1 2019", dec12, "2019/09/01 12:00"},
        {"Oct 20 2010", dec12, "2010/10/20 12:00"},
        {"Nov 22 1995", dec12, "1995/11/22 12:00"},
        {"Dec 31 1999", dec12, "1999/12/31 12:00"},
        {"Sep 1 09:05", dec12, "2026/09/01 09:05"},
        {"Sep 1 9:05", dec12, "2026/09/01 09:05"},
        {"Dec 12 14:51", dec12, "2026/12/12 14:51"},
        // A server a few hours ahead of us may list tomorrow.
        {"Dec 13 01:00", dec12, "2026/12/13 01:00"},
        // Anything further ahead was last year: ls shows times for recent files only.
        {"Dec 24 18:00", dec12, "2025/12/24 18:00"},
        {"Jan 3 10:00", QDate(2027, 1, 1), "2026/01/03 10:00"},
        {"Feb 29 10:00", QDate(2028, 3, 1), "2028/02/29 10:00"},
        // Only the first letters count, and only upper-case ones.
        {"Xyz 1 2000", dec12, "2000//01 12:00"},
        {"jan 1 2000", dec12, "2000//01 12:00"},
        {"", dec12, "// 12:00"},
        // A year field that is no number never carries its text into records.
        {"Nov 22 139ever,r,\tbad date", dec12, "1/1/80 12:00"},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnixDateToText(QString::fromLatin1(c.text), c.today), QString::fromLatin1(c.expected));
    }
}

TEST(ListingDates, UnixTimeConversion)
{
    // Seconds are read as UTC, so 0 is midnight on 1970/01/01; text that is not entirely a number,
    // or a value too large for a date, gives the fallback.
    const std::pair<const char *, const char *> cases[] = {
        {"0", "1970/01/01 00:00"},
        {"824255902", "1996/02/13 23:58"},
        {"825718503", "1996/03/01 22:15"},
        {"1700000000", "2023/11/14 22:13"},
        {"never", "1/1/80 12:00"},
        {"", "1/1/80 12:00"},
        {"12abc", "1/1/80 12:00"},
        {"99999999999999999999999", "1/1/80 12:00"},
        {"9223372036854775807", "1/1/80 12:00"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UnixTimeToText(QString::fromLatin1(text)), QString::fromLatin1(expected));
    }
}

TEST(ListingDates, ShortDateForms)
{
    const QDate today(2026, 12, 12);
    // Two-digit years such as 01 become 2001, month names here match in any case, and slashed
    // dates read month first.
    const std::pair<const char *, const char *> cases[] = {
        {"29-JAN-1996 03:33:12", "1996/01/29 03:33"},
        {"5-MAR-2001 17:45", "2001/03/05 17:45"},
        {"5-mar-01 17:45", "2001/03/05 17:45"},
        {"12-JAN-1998", "1998/01/12 12:00"},
        {"1998-01-12 10:00:00", "1998/01/12 10:00"},
        {"10/21/97 13:15:22", "1997/10/21 13:15"},
        {"01/05/2004 7:30", "2004/01/05 07:30"},
        // Not a real date: left to the month-name conversion.
        {"31-FEB-1998 10:00", "2026//10 0:00"},
        {"Jan 5 1998", "1998/01/05 12:00"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ShortDateToText(QString::fromLatin1(text), today), QString::fromLatin1(expected));
    }
}

// The abbreviations ls prints in each language, and full names.
TEST(ListingDates, MonthNamesOfManyLanguages)
{
    // Matching ignores case and a trailing dot; a number followed by 月 or 월 counts only from 1 to
    // 12, and a name with extra letters or digits is no month.
    const std::pair<const char *, int> cases[] = {
        {"Jan", 1}, {"JAN", 1}, {"janv.", 1}, {"Jän", 1}, {"ene", 1}, {"gen", 1}, {"sty", 1}, {"янв", 1},
        {"Feb", 2}, {"févr.", 2}, {"fev", 2}, {"lut", 2}, {"февр.", 2},
        {"Mar", 3}, {"Mär", 3}, {"März", 3}, {"mars", 3}, {"mrt", 3}, {"марта", 3},
        {"Apr", 4}, {"avril", 4}, {"abr", 4}, {"kwi", 4}, {"апр.", 4},
        {"May", 5}, {"Mai", 5}, {"maj", 5}, {"mag", 5}, {"mei", 5}, {"мая", 5},
        {"Jun", 6}, {"juin", 6}, {"juni", 6}, {"giu", 6}, {"cze", 6}, {"июня", 6},
        {"Jul", 7}, {"juil.", 7}, {"juli", 7}, {"lug", 7}, {"lip", 7}, {"июля", 7},
        {"Aug", 8}, {"août", 8}, {"ago", 8}, {"sie", 8}, {"авг.", 8},
        {"Sep", 9}, {"sept.", 9}, {"set", 9}, {"wrz", 9}, {"сент.", 9},
        {"Oct", 10}, {"Okt", 10}, {"ott", 10}, {"out", 10}, {"paź", 10}, {"окт.", 10},
        {"Nov", 11}, {"lis", 11}, {"нояб.", 11},
        {"Dec", 12}, {"déc.", 12}, {"Dez", 12}, {"dic", 12}, {"des.", 12}, {"gru", 12}, {"дек.", 12},
        {"December", 12}, {"10月", 10}, {"3월", 3},
        // No month.
        {"", 0}, {"Ja", 0}, {"Xyz", 0}, {"13月", 0}, {"0月", 0}, {"月", 0}, {"1998", 0}, {"Jan1", 0},
        {"Januaryfebruary", 0},
    };
    for (const auto &[name, month] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ListingMonthFromName(QString::fromUtf8(name)), month);
    }
}

// How many words each shape takes, so the name starts right after it.
TEST(ListingDates, DateWordsAndTheirCount)
{
    struct WordsCase
    {
        const char *words; // blank separated
        int count;
        const char *text;
    };
    const QDate today(2026, 12, 12);
    // The count tells the caller where the name begins. Slashed dates read day first only when the
    // first number exceeds 12, so 13/10 and 10/13 both give October 13 and 01/02 gives January 2,
    // while dotted dates are day first. A weekday form counts only with seconds and a year, and a
    // zone word is taken after a time with seconds but not after a plain hh:mm.
    const WordsCase cases[] = {
        {"Jan 5 1998 name", 3, "1998/01/05 12:00"},
        {"Dec 24 18:00 name", 3, "2025/12/24 18:00"},
        {"Oct 08, 2002 09:47 name", 4, "2002/10/08 09:47"},
        {"Oct 08, 2002 name", 3, "2002/10/08 12:00"},
        {"Tue Apr 8 11:22:33 2003 name", 5, "2003/04/08 11:22"},
        {"Tue Apr 8 11:22 name", 0, ""},
        {"01 oct 2004 name", 3, "2004/10/01 12:00"},
        {"2005-04-08 11:22 name", 2, "2005/04/08 11:22"},
        {"2005-04-08 11:22:33.5 +0200 name", 3, "2005/04/08 11:22"},
        {"2005-04-08 11:22 +0200", 2, "2005/04/08 11:22"},
        {"2005-04-08 name", 1, "2005/04/08 12:00"},
        {"13/10/2004 name", 1, "2004/10/13 12:00"},
        {"10/13/2004 name", 1, "2004/10/13 12:00"},
        {"01/02/2004 name", 1, "2004/01/02 12:00"},
        {"01.02.2004 name", 1, "2004/02/01 12:00"},
        {"09-26 13:45 name", 2, "2026/09/26 13:45"},
        // Not dates.
        {"09-26 name", 0, ""},
        {"2005-13-08 name", 0, ""},
        {"2005-02-30 11:22 name", 0, ""},
        {"2005-04-08-01 name", 0, ""},
        {"Jan 32 1998 name", 0, ""},
        {"Jan 5 24:00 name", 0, ""},
        {"Jan 5 98 name", 0, ""},
        {"12 13 2004 name", 0, ""},
        {"1.234.567 name", 0, ""},
        {"", 0, ""},
    };
    for (const WordsCase &c : cases) {
        SCOPED_TRACE(c.words);
        const QString text = QString::fromUtf8(c.words);
        // Runs of blanks are skipped, so the word array holds no empty entries.
        const QList<QStringView> split = QStringView(text).split(u' ', Qt::SkipEmptyParts);
        const TListingDateRead read = ReadListingDate(split.constData(), int(split.size()), today);
        EXPECT_EQ(read.words, c.count);
        EXPECT_EQ(read.text, QString::fromUtf8(c.text));
    }
}

} // namespace
