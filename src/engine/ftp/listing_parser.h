#pragma once

// Turns one line of a LIST reply into an entry.
//
// Servers answer LIST with free text whose layout depends on the server
// family, so the caller picks the format (TMFtpServerType) and every line is
// parsed on its own; a line that does not fit is skipped. Lines are split
// into blank-separated fields; field n is only "present" when a blank
// follows it, so the last word of a line is never a field and names are cut
// by position instead (they may hold blanks).
//
// A listing is hostile input: a name that is empty, "." or "..", or holds a
// "/" or a control character never becomes an entry, and no field is read
// without a bounds check. "Now" (for dates that show a time instead of a
// year) is passed in, so the result does not depend on the clock.

#include "ftp/listing_dates.h"
#include "ftp/server_type.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

class TMFtpFileInfoList;

struct TMFtpListEntry
{
    QString Name;
    bool IsDirectory = false;
    QString Attributes; // column 0
    QString Date;       // column 1
    QString Size;       // column 2
    QString Link;       // column 3
};

// today: the local date the session started (its year stands in for dates
// listed with a time of day).
bool ParseListingLine(TMFtpServerType type, QStringView line, QDate today,
                      TMFtpListEntry &entry);

// VMS servers put the details of a long name on the line after it. Given
// the line received before, the line to parse: the two joined when line
// holds the details of a name that stood alone, else line itself.
QString JoinedListingLine(TMFtpServerType type, QStringView previous, QStringView line);

// Appends a parsed entry to the directory or the file lists (description
// empty), the way a listing is collected.
void AddListingEntry(const TMFtpListEntry &entry,
                     QStringList &directories, TMFtpFileInfoList &directoryInfos,
                     QStringList &files, TMFtpFileInfoList &fileInfos);

// Whether a listed name may stand for an entry of the server tree.
bool IsAcceptableListingName(QStringView name);
