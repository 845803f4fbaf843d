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

} // namespace
