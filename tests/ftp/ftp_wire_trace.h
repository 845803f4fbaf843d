#pragma once

// The control connection as the owner of a TMFtp sees it: command traces
// and reply chunks in one sequence ("> TYPE I", "< 200 ok", ...), for tests
// of the order in which they are raised.

#include "ftp/tm_ftp.h"

#include <QString>
#include <QStringList>

// Records into trace, then passes every info on to the handler already set.
void traceWire(TMFtp &ftp, QStringList &trace);

// Every TYPE command must be followed by one reply chunk (its reply alone)
// and, when anything follows, by a command. Returns what breaks this, or
// an empty text.
QString typeOutOfOrder(const QStringList &trace);
