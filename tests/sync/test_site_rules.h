#pragma once

// The site the publishing tests run against a local test server: its login,
// and rules that leave every file to the compare (no skips, no filters, no
// commands, deletes allowed). Callers set what their scenario varies.

#include "settings/site_info.h"
#include "support/real_ftp_server.h"

#include <QRegularExpression>

inline void UseTestServerSite(TSiteInfo &site, quint16 port, const QString &local, const QString &remoteDir)
{
    site.host = QStringLiteral("127.0.0.1");
    site.port = port;
    site.user = RealFtpServer::User();
    site.passwd = RealFtpServer::Password();
    site.localdir = local;
    site.remotedir = remoteDir;
    site.mirrorsite.clear();
    site.notdelexe = false;
    site.neverdel = false;
    site.successjob = false;
    site.autohangup = site.autoshutdown = false;
    site.uselog = true;
    site.disablecommand = true;
    site.commandlist.clear();
    site.comparetype = 1;
    site.judgelen = true;
    site.judgedate = false;
    site.judgespecialdate = false;
    site.onlyarchive = false;
    site.filechange = 0;
    site.skiplocalfiles.clear();
    site.skipremotefiles.clear();
    site.skipheaddir.clear();
    site.skiphead = true;
    site.filterext.clear();
    site.ascfileext.clear();
}

// Matches a message-pane line that shows a command the program sent (time
// stamp, then the command): server replies that list features do not match.
inline QRegularExpression SentCommandLine(const QString &commandPattern)
{
    return QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ") + commandPattern
                                  + QStringLiteral("\\r?$"),
                              QRegularExpression::MultilineOption);
}
