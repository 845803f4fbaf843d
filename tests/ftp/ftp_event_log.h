#pragma once

// Records everything a TMFtp announces, in order, as short text lines, so a
// test can compare a whole conversation at once:
//   "info 13 Logged in", "error 12 ...", "busy", "ready", "quit",
//   "LoggedIn", "FileStored", ...
// State changes are kept in states ("Idle -> Stor", ...).
// Commands are also kept alone (without CR LF) in commands(). With
// FTP_TEST_REPLIES set, reply chunks join the events too (for diagnosis).

#include "ftp/tm_ftp.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class FtpEventLog
{
public:
    explicit FtpEventLog(TMFtp &ftp);

    QStringList events;
    QStringList commands;
    QStringList replies;       // reply chunks as received (empty chunks left out)
    QStringList states;        // "OLD -> NEW" state changes, by name
    int readyCount = 0;
    int quitCount = 0;
    int completions = 0;       // completion events of any kind
    QString lastCompletion;

    // Answers to OnFtpNeedInfo by request; unset requests are left unanswered.
    std::function<void(TMFtpInfoNeeded, QString &)> needInfo;
    // Called after each completion event is recorded (chaining operations).
    std::function<void(const QString &)> onCompletion;

    bool has(const QString &event) const { return events.contains(event); }
    int count(const QString &prefix) const;
    QStringList errors() const;   // "error N text" lines
    std::string transcript() const { return events.join(QLatin1Char('\n')).toStdString(); }
    void clear();

    // Runs the event loop until the completion event named (e.g. "FileStored")
    // has been seen n times in all, or ms pass.
    bool waitFor(const QString &completion, int ms = 10000, int n = 1);
    bool waitForQuit(int ms = 10000);
};
