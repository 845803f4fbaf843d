/*
 * Provides the shared parts of the scripted-server tests: a temporary local folder with path,
 * write and read helpers, a login script with its matching command list, a client preset to reach
 * the scripted server on loopback, and an ordered-subsequence check for event lists. scriptLogin
 * and loginCommands must stay in step, because tests slice server.commandTexts() at
 * loginCommands().size() to see only what came after login.
 */
#include "ftp_scripted_fixture.h"

#include "support/wait_until.h"

#include <QFile>

#include <gtest/gtest.h>

const QByteArray kListing =
    "total 3\r\n"
    "drwxr-xr-x    2 1002     1002         4096 Dec 12 13:57 sub\r\n"
    "-rw-r--r--    1 1002     1002            6 Jan  2  2020 my file.txt\r\n"
    "lrwxrwxrwx    1 1002     1002           11 Dec 12 13:57 link.txt -> my file.txt\r\n";

QString Env::path(const char *name) const
{
    return dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
}

void Env::write(const char *name, const QByteArray &content) const
{
    QFile file(path(name));
    // ASSERT_TRUE in a void helper returns only from write, so the calling test goes on and fails
    // later on the content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray Env::read(const char *name) const
{
    QFile file(path(name));
    // A missing or unreadable file yields a marker text, so a content comparison fails with a
    // readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void scriptLogin(ScriptedFtpServer &server, const QString &syst)
{
    server.expect(QStringLiteral("USER bob")).reply(QStringLiteral("331 Password required"));
    server.expect(QStringLiteral("PASS pw")).reply(QStringLiteral("230 Logged in"));
    server.expect(QStringLiteral("SYST")).reply(syst);
    server.expect(QStringLiteral("REST 100")).reply(QStringLiteral("350 Restarting at 100"));
    server.expect(QStringLiteral("REST 0")).reply(QStringLiteral("350 Restarting at 0"));
    server.expect(QStringLiteral("PWD")).reply(QStringLiteral("257 \"/home/bob\" is current"));
}

QStringList loginCommands()
{
    return {QStringLiteral("USER bob"), QStringLiteral("PASS pw"), QStringLiteral("SYST"),
            QStringLiteral("REST 100"), QStringLiteral("REST 0"), QStringLiteral("PWD")};
}

ScriptedClient::ScriptedClient(ScriptedFtpServer &server)
{
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPort(server.port());
    ftp.SetUsername(QStringLiteral("bob"));
    ftp.SetPassword(QStringLiteral("pw"));
    // No retries and no retry pause, so one refused login ends the session; tests that need
    // retries set them again after construction.
    ftp.SetRetries(0);
    ftp.SetRetryInterval(0);
    ftp.SetTimeOutConnect(2);
    ftp.SetCache(false);
    ftp.SetPassive(true);
}

bool ScriptedClient::login(int ms)
{
    ftp.Connect();
    return log.waitFor(QStringLiteral("LoggedIn"), ms);
}

bool containsInOrder(const QStringList &events, const QStringList &expected)
{
    // Greedy scan: each wanted line matches the first later event and the cursor moves past it.
    // For example, {a,b} against {b,a,b} matches a at 1 and b at 2, and an empty expected list is
    // always true.
    qsizetype at = 0;
    for (const QString &want : expected) {
        while (at < events.size() && events[at] != want)
            ++at;
        if (at == events.size())
            return false;
        ++at;
    }
    return true;
}
