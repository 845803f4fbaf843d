#pragma once

// The date of a Unix-like listing line, read from the words after the size.
//
// ls prints the date in the shape its time style and locale ask for, so the
// date may take one word ("2004.07.15"), two ("2005-04-08 11:22"), three
// ("Jan  5  1998", "01 oct 2004") or more ("Oct 08, 2002 09:47"). The name
// starts after the last word of the date, so the reader answers how many
// words it took as well as the date; a shape it does not know takes no
// words at all, and the caller decides what to do without a date.

#include <QDate>
#include <QString>
#include <QStringView>

struct TListingDateRead
{
    int words = 0; // 0: no date shape recognised
    QString text;  // "yyyy/mm/dd hh:mm"
};

// words: the words of the line from where the date may start; an absent
// word is empty. today stands in for the year of dates listed with a time
// of day.
TListingDateRead ReadListingDate(const QStringView *words, int count, QDate today);

// The month (1 to 12) of a month name or abbreviation in one of the
// languages servers list in (English, German, French, Spanish, Italian,
// Portuguese, Dutch, the Scandinavian languages, Polish, Russian, and the
// "10月" form of Chinese, Japanese and Korean); 0 for anything else.
int ListingMonthFromName(QStringView word);

// True for a non-empty run of ASCII digits (not other scripts' digits).
bool AllDigits(QStringView text);
