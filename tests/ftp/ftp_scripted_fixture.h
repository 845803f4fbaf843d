#pragma once

// Shared pieces of the scripted-server tests of TMFtp: a client aimed at a
// ScriptedFtpServer with small time-outs, and the usual login script.

#include "ftp/tm_ftp.h"

#include "ftp_event_log.h"
#include "support/scripted_ftp_server.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A Unix listing with a directory, a file whose name has a blank, and a
// link to that file.
extern const QByteArray kListing;

// A private folder for the local side of transfers.
struct Env
{
    QTemporaryDir dir;
    QString path(const char *name) const;
    void write(const char *name, const QByteArray &content) const;
    QByteArray read(const char *name) const; // "<missing>" when it is not there
};

// USER bob / PASS pw / SYST / REST 100 / REST 0 / PWD "/home/bob".
void scriptLogin(ScriptedFtpServer &server, const QString &syst = QStringLiteral("215 UNIX Type: L8"));
QStringList loginCommands();

struct ScriptedClient
{
    explicit ScriptedClient(ScriptedFtpServer &server);

    TMFtp ftp;
    FtpEventLog log{ftp};

    // Connect and wait for OnLoggedIn; false when it did not come.
    bool login(int ms = 5000);
};

// True when every line of expected appears in events in this order (other
// lines may come between).
bool containsInOrder(const QStringList &events, const QStringList &expected);
