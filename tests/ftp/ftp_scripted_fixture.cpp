#include "ftp_scripted_fixture.h"

#include "support/wait_until.h"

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
