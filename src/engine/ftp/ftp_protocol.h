#pragma once

// Pure pieces of the FTP dialogue, kept apart from the component so they can
// be tested line by line: the first login command of each proxy scheme, the
// server family named by a SYST reply, the PASV reply, the directory form of
// servers that answer PWD in a DOS-like way, the masking of passwords in the
// command trace, and the texts of socket failures.

#include "ftp/ftp_state.h"
#include "ftp/ftp_types.h"
#include "ftp/server_type.h"

#include <QString>

struct TMFtpProxyLogin
{
    QString Command;   // without CR LF
    FtpState NextState = FtpState::User;
};

// The first command after the greeting, for the target Server and Port
// (not the proxy's).
TMFtpProxyLogin ProxyFirstCommand(TMFtpProxyType type, const QString &server, quint16 port,
                                  const QString &username, const QString &proxyUsername);

// The family a SYST reply names. A refused reply ("5xx") always gives
// ftpstDefault; otherwise current is kept unless it is ftpstAutoDetect.
TMFtpServerType DetectServerType(const QString &reply, TMFtpServerType current);

// Text between the first two double quotes of a reply (empty without them);
// found is set when both quotes exist.
QString QuotedPath(const QString &reply, bool *found = nullptr);

// PWD answers of NetTerm and Serv-U: "/C:/web" -> "/web", "C:\web" -> "/web".
QString ConvertDosDirectory(const QString &path);

struct TMFtpPassiveTarget
{
    bool Valid = false;
    QString Address;   // dotted, as the server gave it
    quint16 Port = 0;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": six numbers 0-255 between
// the first "(" and the next ")". Anything else is not valid.
TMFtpPassiveTarget ParsePassiveReply(const QString &reply);

// "PORT" argument: dotted address with commas, then port high and low byte.
QString PortArgument(const QString &dottedAddress, quint16 port);

// True when text holds CR, LF or NUL, which would split a command line.
bool HasLineBreakCharacters(const QString &text);

// The command line as traced: "PASS " and one "*" per further character
// (line end included); every other line unchanged.
QString MaskedCommandTrace(const QString &lineWithCrLf);

struct TMFtpSocketFailure
{
    bool IsError = false;
    FtpError Code = ftpeNone;
    QString Text;
};

// How a socket error number (WinSock numbering) is reported.
TMFtpSocketFailure MapSocketError(quint16 socketError);

// The number a "213"/"SIZE" style reply carries from its fifth character on;
// -1 when there is none.
qint64 ReplyNumber(const QString &reply);
