#pragma once

// Replies of the extensions a session learns and uses after login: FEAT
// (which extensions the server has), EPSV (the port of an extended passive
// data connection) and the argument of EPRT. Pure functions, so a fuzz
// target and tables of replies can try them line by line; every reply is
// hostile input.

#include <QString>
#include <QStringList>

#include <optional>

struct TMFtpFeatures
{
    bool Known = false;   // FEAT was answered with a feature list
    bool Utf8 = false;    // "UTF8"
    bool Epsv = false;    // "EPSV"
    bool Eprt = false;    // "EPRT"
    bool Mlsd = false;    // "MLST"
    bool Size = false;    // "SIZE"
    bool Mdtm = false;    // "MDTM"
    bool Rest = false;    // "REST STREAM"
    QStringList Keywords; // every feature keyword, upper case, once each
};

// The lines of a whole FEAT reply, the first ("211-...") and the last
// ("211 End") included. A reply other than 211 knows nothing.
TMFtpFeatures ParseFeatReply(const QStringList &lines);

// "229 Entering Extended Passive Mode (|||6446|)": the port, when the reply
// is a 229 with exactly that form (one delimiter, printable, used four
// times; no network address; port 1-65535). Anything else: no port.
std::optional<quint16> ParseEpsvReply(const QString &reply);

// "EPRT" argument: "|1|127.0.0.1|port|" or "|2|::1|port|".
QString EprtArgument(const QString &address, quint16 port);
