// What a hostile name can make the FTP client put on the control
// connection: nothing but whole, single command lines. Names come from the
// caller (local file names may hold CR, LF or NUL on Linux) and from a
// hostile server's listing; either way no command line may be split, and the
// password is never traced in clear.

#include "ftp_scripted_fixture.h"

#include "support/wait_until.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Every line the server received ends with CR LF and holds no other CR, LF
// or NUL; telnet bytes of an abort are allowed.
void ExpectWholeCommandLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "unfinished command: " << lines.last().toStdString();
    lines.removeLast();
    for (const QByteArray &line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << "bare LF in: " << line.toHex().toStdString();
        const QByteArray body = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_FALSE(body.contains('\r')) << "CR inside: " << body.toHex().toStdString();
        EXPECT_FALSE(body.contains('\0')) << "NUL inside: " << body.toHex().toStdString();
    }
}

struct BadNameCase
{
    const char *operation;
    std::function<void(TMFtp &, const QString &name, const QString &localFile)> start;
    const char *completion;
};

const QString BadNames[] = {
    s("/www/a\r\nDELE /www/index.html"),
    s("/www/a\nRMD /www"),
    s("/www/a\rSITE CHMOD 777 /"),
    QStringLiteral("/www/a") + QChar(0) + s("b"),
    s("\r\n"),
};

std::vector<BadNameCase> BadNameCases()
{
    return {
        {"MakeDirectory", [](TMFtp &f, const QString &n, const QString &) { f.MakeDirectory(n); }, "DirectoryCreated"},
        {"RemoveDirectory", [](TMFtp &f, const QString &n, const QString &) { f.RemoveDirectory(n); }, "DirectoryDeleted"},
        {"DeleteFile", [](TMFtp &f, const QString &n, const QString &) { f.DeleteFile(n); }, "FileDeleted"},
        {"RenameFrom", [](TMFtp &f, const QString &n, const QString &) { f.Rename(n, s("/www/b")); }, "FileRenamed"},
        {"RenameTo", [](TMFtp &f, const QString &n, const QString &) { f.Rename(s("/www/b"), n); }, "FileRenamed"},
        {"Upload", [](TMFtp &f, const QString &n, const QString &local) { f.Upload(local, n); }, "FileStored"},
        {"Download", [](TMFtp &f, const QString &n, const QString &local) { f.Download(n, local + s(".dl")); }, "FileReceived"},
        {"FetchIndexFile", [](TMFtp &f, const QString &n, const QString &) { f.FetchIndexFile(n); }, "IndexFileReceived"},
    };
}

class HostileNames : public testing::TestWithParam<BadNameCase>
{
};

// Each operation with each bad name: nothing is sent, the operation fails
// with its completion event, and the session stays usable.
TEST_P(HostileNames, NeverReachTheControlConnection)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(s("page.htm"));
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("page");
    }
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("MKD /www/ok")).reply(s("257 \"/www/ok\" created"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();

    int completions = 0;
    for (const QString &name : BadNames) {
        client.log.clear();
        GetParam().start(client.ftp, name, local);
        ASSERT_TRUE(client.log.waitFor(s(GetParam().completion), 3000)) << client.log.transcript();
        EXPECT_FALSE(client.ftp.Succeeded());
        EXPECT_FALSE(client.log.errors().isEmpty()) << "a refused name is reported";
        ASSERT_TRUE(waitUntil([&] { return !client.ftp.Busy(); }, 3000));
        ++completions;
    }
    client.ftp.MakeDirectory(s("/www/ok"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 3000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded());
    spinFor(30);
    QStringList expected = loginCommands();
    expected << s("MKD /www/ok");
    EXPECT_EQ(server.commandTexts(), expected);
    EXPECT_TRUE(server.unexpected().isEmpty());
    ExpectWholeCommandLines(server.controlBytes());
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileNames, testing::ValuesIn(BadNameCases()),
                         [](const testing::TestParamInfo<BadNameCase> &info) {
                             return std::string(info.param.operation);
                         });

// A listing full of hostile names: none of them becomes an entry, so none
// can be handed back to the client as the name of a later command.
TEST(HostileListing, UnsafeNamesNeverBecomeEntries)
{
    QByteArray bytes =
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 ..\r\n"
        "drwxr-xr-x   2 ftp  ftp  512 Jan  5  2020 .\r\n"
        "drwxr-xr-x   2 ftp  ftp  512 Jan  5  2020 ..\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 ../../etc/passwd\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 /etc/passwd\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 a/b\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 evil\rDELE index.html\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 esc\x1b[2Jname\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 tab\tname\r\n"
        "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 nul";
    bytes += '\0';
    bytes += "byte\r\n"
             "-rw-r--r--   1 ftp  ftp   10 Jan  5  2020 index.html\r\n"
             "drwxr-xr-x   2 ftp  ftp  512 Jan  5  2020 images\r\n";
    ScriptedFtpServer server;
    scriptLogin(server);
    server.always(s("TYPE")).reply(s("200 Type set"));
    server.expect(s("PASV")).pasv();
    server.expect(s("LIST")).reply(s("150 Here it comes")).dataSend(bytes).waitData().reply(s("226 Done"));
    ScriptedClient client(server);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    client.ftp.List();
    ASSERT_TRUE(client.log.waitFor(s("ListingDone"), 5000)) << client.log.transcript();
    EXPECT_EQ(client.ftp.Files(), QStringList{s("index.html")});
    EXPECT_EQ(client.ftp.Directories(), QStringList{s("images")});
    ExpectWholeCommandLines(server.controlBytes());
}

// The password goes to the server, but every trace of it (command events,
// replies that echo it back) is masked.
TEST(HostilePassword, NeverTracedInClear)
{
    const QString password = s("Pa55-w0rd!");
    ScriptedFtpServer server;
    server.expect(s("USER bob")).reply(s("331 Password required"));
    server.expectPrefix(s("PASS ")).reply(s("230 Logged in"));
    server.expect(s("SYST")).reply(s("215 UNIX Type: L8"));
    server.expect(s("REST 100")).reply(s("350 Restarting at 100"));
    server.expect(s("REST 0")).reply(s("350 Restarting at 0"));
    server.expect(s("PWD")).reply(s("257 \"/home/bob\" is current"));
    ScriptedClient client(server);
    client.ftp.SetPassword(password);
    ASSERT_TRUE(client.login()) << client.log.transcript();
    EXPECT_TRUE(server.commandTexts().contains(s("PASS ") + password));
    for (const QString &event : client.log.events)
        EXPECT_FALSE(event.contains(password)) << event.toStdString();
    for (const QString &command : client.log.commands)
        EXPECT_FALSE(command.contains(password)) << command.toStdString();
}

} // namespace
