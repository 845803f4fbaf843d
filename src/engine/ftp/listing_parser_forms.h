#pragma once

// The per-family line formats behind ParseListingLine. Each fills the entry
// from a line already known to belong to its family and answers whether the
// line fits; the name check and the length limit are applied by the caller.

#include "ftp/listing_parser.h"

bool ParseEplfLine(QStringView line, TMFtpListEntry &entry);
bool ParseUnixLine(TMFtpServerType type, QStringView line, QDate today, TMFtpListEntry &entry);
bool ParseDosLine(QStringView line, TMFtpListEntry &entry);
bool ParseVmsLine(QStringView line, QDate today, TMFtpListEntry &entry);
bool ParseVmLine(QStringView line, QDate today, TMFtpListEntry &entry);
bool ParseVmVpsLine(QStringView line, QDate today, TMFtpListEntry &entry);

// A link line does not say what its target is. A target whose name is
// plainly a file's (an archive, a text) makes the link a file; any other
// link is taken for a directory, and the listing walk lists it to find
// out: a link to a file there becomes a file.
bool LinkTargetLooksLikeFile(QStringView link);
