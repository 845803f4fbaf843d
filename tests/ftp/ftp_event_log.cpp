/*
 * Hooks every TMFtp event callback so that each announcement is recorded as a text line in events,
 * in the order raised. Commands, reply chunks and state changes are also kept in their own lists.
 * Tests read these lists after driving the component; waitFor and waitForQuit run the event loop
 * until the wanted events have arrived or the time runs out. needInfo and onCompletion let a test
 * answer requests and chain operations from inside the callbacks.
 */
#include "ftp_event_log.h"

#include "support/wait_until.h"

FtpEventLog::FtpEventLog(TMFtp &ftp)
{
    // State changes are traced apart from the events, which stay as the
    // component raises them.
    ftp.SetStateTrace([this](const QString &line) { states.append(line); });
    ftp.OnFtpInfo = [this](TMFtp *, FtpInfo info, const QString &text) {
        if (info == ftpiCommand) {
            QString line = text;
            // Only a trailing CR LF is removed, so commands holds the bare command text.
            if (line.endsWith(QLatin1String("\r\n")))
                line.chop(2);
            commands.append(line);
            events.append(QStringLiteral("command ") + line);
            return;
        }
        if (info == ftpiReply) {
            // Empty reply chunks are left out entirely, and the rest join events only when the
            // environment variable is set.
            if (!text.isEmpty()) {
                replies.append(text);
                if (qEnvironmentVariableIsSet("FTP_TEST_REPLIES"))
                    events.append(QStringLiteral("reply ") + text.trimmed());
            }
            return;
        }
        // Progress and listing-line notices are not recorded at all.
        if (info == ftpiProgress || info == ftpiListingLine)
            return;
        // Other notices are logged with their numeric code, e.g. "info 13 Logged in".
        events.append(QStringLiteral("info %1 %2").arg(int(info)).arg(text));
    };
    ftp.OnFtpError = [this](TMFtp *, FtpError error, const QString &text) {
        events.append(QStringLiteral("error %1 %2").arg(int(error)).arg(text));
    };
    ftp.OnFtpNeedInfo = [this](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        // The request is logged before needInfo may fill value; without needInfo, value is left
        // untouched.
        events.append(QStringLiteral("need %1").arg(int(need)));
        if (needInfo)
            needInfo(need, value);
    };
    ftp.OnFtpBusy = [this](TMFtp *) { events.append(QStringLiteral("busy")); };
    ftp.OnFtpReady = [this](TMFtp *) {
        ++readyCount;
        events.append(QStringLiteral("ready"));
    };
    ftp.OnFtpQuit = [this](TMFtp *) {
        ++quitCount;
        events.append(QStringLiteral("quit"));
    };
    ftp.OnAborted = [this](TMFtp *) { events.append(QStringLiteral("Aborted")); };
    // name points at a string literal, so capturing the pointer stays valid for the component's
    // life.
    auto completion = [this](const char *name) {
        return [this, name](TMFtp *) {
            ++completions;
            lastCompletion = QString::fromLatin1(name);
            events.append(lastCompletion);
            if (onCompletion)
                onCompletion(lastCompletion);
        };
    };
    ftp.OnLoggedIn = completion("LoggedIn");
    ftp.OnDirectoryChanged = completion("DirectoryChanged");
    ftp.OnDirectoryCreated = completion("DirectoryCreated");
    ftp.OnDirectoryDeleted = completion("DirectoryDeleted");
    ftp.OnFileDeleted = completion("FileDeleted");
    ftp.OnIndexFileReceived = completion("IndexFileReceived");
    ftp.OnFileReceived = completion("FileReceived");
    ftp.OnFileStored = completion("FileStored");
    ftp.OnListingDone = completion("ListingDone");
    ftp.OnFileRenamed = completion("FileRenamed");
}

int FtpEventLog::count(const QString &prefix) const
{
    int n = 0;
    // Counts events by prefix, so count("error") also counts any other line starting with those
    // letters.
    for (const QString &event : events)
        n += event.startsWith(prefix) ? 1 : 0;
    return n;
}

QStringList FtpEventLog::errors() const
{
    QStringList result;
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("error ")))
            result.append(event);
    }
    return result;
}

void FtpEventLog::clear()
{
    events.clear();
    commands.clear();
    replies.clear();
    states.clear();
    readyCount = 0;
    quitCount = 0;
    completions = 0;
    lastCompletion.clear();
}

bool FtpEventLog::waitFor(const QString &completion, int ms, int n)
{
    // Unlike count, this counts lines equal to the name, and earlier matches count toward n. With
    // "FileStored" already logged once, waitFor("FileStored", ms, 2) waits for one more.
    return waitUntil([&] { return events.count(completion) >= n; }, ms);
}

bool FtpEventLog::waitForQuit(int ms)
{
    // Both a quit and a ready event must have been seen.
    return waitUntil([&] { return quitCount > 0 && readyCount > 0; }, ms);
}
