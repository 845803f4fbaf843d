#pragma once

// Date texts of listings, all turned into "yyyy/mm/dd hh:mm" where the
// listing allows it.

#include <QDate>
#include <QString>
#include <QStringView>

// The date text of an entry whose listing gives no usable date.
inline constexpr const char *UnknownListingDate = "1/1/80 12:00";

// "Mon dd hh:mm" or "Mon dd yyyy" (blank separated). A time of day stands
// for the year of today, or the year before when that would put the date
// more than a day into the future (ls shows times only for recent files).
QString UnixDateToText(QStringView text, QDate today);

// Seconds since 1970-01-01 00:00 UTC; anything else gives "1/1/80 12:00".
QString UnixTimeToText(QStringView seconds);

// The date of a VMS or VM listing: field n and n+1 of the line joined by a
// blank ("12-JAN-1998 10:00:00", "1998-01-12 10:00:00", "01/12/98 10:00").
// Unknown forms go through UnixDateToText.
QString ShortDateToText(QStringView text, QDate today);

// The forms above alone; empty for any other text.
QString ReadShortDate(QStringView text);
