#pragma once

// The check behind every row of the publishing fault tables: a small site is
// published through a FaultProxy in front of a real server, then published
// again straight to the server. For every row:
//   - the first run ends, and says why: the reason the row's fault gives
//     is in the message pane and the log (and in the report when the fault
//     cut an upload off);
//   - every job it did not finish is still in the ".lst";
//   - no server file that differs from the local one is left unqueued (a
//     file cut off under its final name must be uploaded again);
//   - the second run completes the site: the server ends identical to the
//     local tree.
//
// The site: three pages, a bigger file (uploaded first), two directories.
// A row may seed the server with a stale copy of the site and a few dozen
// stale pages first, so the first listing has bytes to cut and the second
// run has files to replace and delete.

#include "fault_proxy.h"
#include "support/real_ftp_server.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

struct FaultRow
{
    const char *name;
    FaultRule rule;
    int bigBytes = 300 * 1024; // big.bin, the first file uploaded
    bool seedServer = false;
};

// A row on one server, passive or active; its name is "<server>_<row>",
// with "_active" for active data connections.
struct FaultCase
{
    FtpServerKind kind;
    FaultRow row;
    bool passive = true;
};

std::string FaultCaseName(const FaultCase &fault);
void PrintTo(const FaultCase &fault, std::ostream *os);

// Every row on every server given.
std::vector<FaultCase> FaultCases(const std::vector<FaultRow> &rows, const std::vector<FtpServerKind> &kinds,
                                  bool passive = true);

// The whole check for one case; failures are the running test's.
void CheckFaultCase(const FaultCase &fault);

// --- Pieces the other fault tests share ---------------------------------------

struct RunResult
{
    bool ended = false;
    QStringList statuses;
    QString messages;
    QByteArray list;
    QString report;         // the site's report file
    QString log;            // the site's log file
    QStringList unfinished; // remote paths of jobs not done
};

// One unattended run of the site at port; ends when the run has asked to
// close or has gone idle without a connection.
RunResult RunSite(const QString &siteName, const QString &local, const QString &remoteDir, quint16 port,
                  bool passive = true);

void MakeSite(const QString &root, int bigBytes);
// Relative path -> content ("<dir>" for directories).
QMap<QString, QByteArray> Snapshot(const QString &root);
// Removes the site's files (and directories put in their place).
void ForgetSite(const QString &siteName);
