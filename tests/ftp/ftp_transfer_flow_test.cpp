// Listings and downloads and uploads that take more than one operation or
// a hand on the wire: aborts, index files, the cache, hostile PASV replies.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Shorthand for a QString from UTF-8 text.
QString s(const char *text) { return QString::fromUtf8(text); }

// A scripted server with the login exchange scripted first and the test's script after it. The
// client is made only once both are in place.
struct LoggedInClient
{
    ScriptedFtpServer server;
    std::unique_ptr<ScriptedClient> client;
    Env env;

    explicit LoggedInClient(const std::function<void(ScriptedFtpServer &)> &script)
    {
        scriptLogin(server);
        script(server);
        client = std::make_unique<ScriptedClient>(server);
    }
    // Clears the log after login, so event waits and counts cover only what the test does.
    bool login()
    {
        const bool ok = client->login();
        client->log.clear();
        return ok;
    }
    TMFtp &ftp() { return client->ftp; }
    FtpEventLog &log() { return client->log; }
    // Drops the login commands, so tests compare only what follows login.
    QStringList sent() const { return server.commandTexts().mid(loginCommands().size()); }
};

// Two listings with one TYPE A scripted. The log is not cleared between them, so the second wait
// asks for the second ListingDone.
TEST(FtpTransfer, TypeIsSentOnlyWhenItChanges)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE A")).reply(s("200 ok"));
        for (int i = 0; i < 2; ++i) {
            server.expect(s("PASV")).pasv();
            server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
        }
    });
    ASSERT_TRUE(c.login());
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("ListingDone")));
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("ListingDone"), 5000, 2)) << c.log().transcript();
    EXPECT_EQ(c.sent(), (QStringList{s("TYPE A"), s("PASV"), s("LIST"), s("PASV"), s("LIST")}));
}

TEST(FtpTransfer, PassiveAddressOtherThanThePeerIsNotFollowed)
{
    // The data listener is ours; the reply names another host with its port.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket *accepted = nullptr;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        accepted = listener.nextPendingConnection();
        accepted->write(kListing);
        accepted->disconnectFromHost();
    });
    const quint16 port = listener.serverPort();
    LoggedInClient c([port](ScriptedFtpServer &server) {
        server.expect(s("TYPE A")).reply(s("200 ok"));
        server.expect(s("PASV")).reply(QStringLiteral("227 Entering Passive Mode (10,9,8,7,%1,%2)").arg(port / 256).arg(port % 256));
        server.expect(s("LIST")).reply(s("150 here")).delay(300).reply(s("226 done"));
    });
    ASSERT_TRUE(c.login());
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("ListingDone"))) << c.log().transcript();
    EXPECT_NE(accepted, nullptr);
    EXPECT_TRUE(c.ftp().Succeeded());
    EXPECT_EQ(c.ftp().Files().size(), 2);
}

// Listens to get a free port, then closes it, so connecting to it is refused.
TEST(FtpTransfer, RefusedPassiveDataConnectionFailsTheSession)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    LoggedInClient c([closed](ScriptedFtpServer &server) {
        server.expect(s("TYPE A")).reply(s("200 ok"));
        server.expect(s("PASV")).reply(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)").arg(closed / 256).arg(closed % 256));
        // always answers every LIST, however many come.
        server.always(s("LIST")).reply(s("425 no data connection"));
    });
    ASSERT_TRUE(c.login());
    c.ftp().List();
    ASSERT_TRUE(c.log().waitForQuit(5000)) << c.log().transcript();
    // The refused data connection ends the session: error, disconnect, quit and then exactly one
    // ready.
    EXPECT_TRUE(containsInOrder(c.log().events, {s("error 27 Connection Refused"), s("info 1 Disconnected"), s("quit"), s("ready")}))
        << c.log().transcript();
    EXPECT_EQ(c.log().readyCount, 1);
}

TEST(FtpTransfer, AbortDuringUploadStopsAtTheNextBlockAndRepliesStayInStep)
{
    // 8 MiB, so the abort at 64 KiB leaves most of the file unsent.
    const QByteArray big(8 * 1024 * 1024, 'b');
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE I")).reply(s("200 ok"));
        server.expect(s("PASV")).pasv();
        server.expect(s("STOR /big.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("426 aborted"));
        server.expect(s("ABOR")).reply(s("226 ABOR done"));
        server.expect(s("MKD /next")).reply(s("257 created"));
    });
    c.env.write("big.bin", big);
    ASSERT_TRUE(c.login());
    c.ftp().SetTransferMode(BinaryTransfer);
    qint64 positionAtAbort = -1;
    c.ftp().OnFtpInfo = [&, previous = c.ftp().OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        if (info == ftpiProgress && positionAtAbort < 0 && sender->FilePosition() >= 64 * 1024) {
            positionAtAbort = sender->FilePosition();
            sender->Abort();
        }
    };
    c.ftp().Upload(c.env.path("big.bin"), s("/big.bin"));
    ASSERT_TRUE(c.log().waitFor(s("FileStored"), 10000)) << c.log().transcript();
    EXPECT_FALSE(c.ftp().Succeeded());
    // At most the block that was going out when Abort came.
    EXPECT_LE(c.ftp().FilePosition(), positionAtAbort + TMFtp::BlockSize);
    ASSERT_EQ(c.server.uploads().size(), 1);
    EXPECT_LT(c.server.uploads().first().size(), big.size());
    // The four urgent bytes must precede ABOR directly and must not follow it.
    EXPECT_TRUE(c.server.controlBytes().contains(QByteArray("\xff\xf4\xff\xf2" "ABOR\r\n")));
    EXPECT_FALSE(c.server.controlBytes().contains(QByteArray("ABOR\r\n\xff\xf2")));

    // The ABOR reply is not taken for the next command's.
    c.ftp().MakeDirectory(s("/next"));
    ASSERT_TRUE(c.log().waitFor(s("DirectoryCreated"), 5000)) << c.log().transcript();
    EXPECT_TRUE(c.ftp().Succeeded());
    EXPECT_EQ(c.log().readyCount, 2) << c.log().transcript();
    QStringList sent = c.sent();
    // One command per step: TYPE, PASV, STOR, ABOR, MKD, with one ready each for the upload and
    // the MKD.
    ASSERT_EQ(sent.size(), 5);
    EXPECT_TRUE(sent[3].endsWith(s("ABOR"))); // behind the Telnet IP and Data Mark bytes
    sent[3] = s("ABOR");
    EXPECT_EQ(sent, (QStringList{s("TYPE I"), s("PASV"), s("STOR /big.bin"), s("ABOR"), s("MKD /next")}));
}

TEST(FtpTransfer, AbortDuringDownload)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE I")).reply(s("200 ok"));
        server.expect(s("PASV")).pasv();
        server.expect(s("RETR /big.bin")).reply(s("150 go")).dataSend(QByteArray(4 * 1024 * 1024, 'd'), 65536, 20);
        // Both replies come in one read and the data connection closes. The next command must
        // still get its own 250 rather than a leftover ABOR reply.
        server.expect(s("ABOR")).reply(s("426 aborted\n226 ABOR done")).dataClose();
        server.expect(s("DELE /x")).reply(s("250 gone"));
    });
    ASSERT_TRUE(c.login());
    c.ftp().SetTransferMode(BinaryTransfer);
    bool aborted = false;
    c.ftp().OnFtpInfo = [&, previous = c.ftp().OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        // Aborts once, after more than 100000 bytes have arrived.
        if (info == ftpiProgress && !aborted && sender->BytesTransferred() > 100000) {
            aborted = true;
            sender->Abort();
        }
    };
    c.ftp().Download(s("/big.bin"), c.env.path("big.bin"));
    ASSERT_TRUE(c.log().waitFor(s("FileReceived"), 10000)) << c.log().transcript();
    EXPECT_FALSE(c.ftp().Succeeded());
    c.ftp().DeleteFile(s("/x"));
    ASSERT_TRUE(c.log().waitFor(s("FileDeleted"), 5000)) << c.log().transcript();
    EXPECT_TRUE(c.ftp().Succeeded());
    EXPECT_EQ(c.log().readyCount, 2) << c.log().transcript();
}

TEST(FtpTransfer, DataResetDuringDownloadFailsTheSession)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE I")).reply(s("200 ok"));
        server.expect(s("PASV")).pasv();
        server.expect(s("RETR /f")).reply(s("150 go")).dataSendThenReset(QByteArray(1000, 'x'), 50);
    });
    ASSERT_TRUE(c.login());
    c.ftp().SetTransferMode(BinaryTransfer);
    c.ftp().Download(s("/f"), c.env.path("f"));
    ASSERT_TRUE(c.log().waitForQuit(5000)) << c.log().transcript();
    // A reset data connection gives error 27 and ends the session.
    EXPECT_TRUE(containsInOrder(c.log().events, {s("error 27 Connection reset by remote side"), s("quit"), s("ready")}))
        << c.log().transcript();
    EXPECT_FALSE(c.ftp().Succeeded());
}

TEST(FtpTransfer, IndexFileIsMergedAndItsTemporaryCopyDeleted)
{
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE A")).reply(s("200 ok"));
        server.expect(s("PASV")).pasv();
        server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
        server.expect(s("PASV")).pasv();
        server.expect(s("RETR 00index.txt")).reply(s("150 go"))
            .dataSend("\"my file.txt\" The file of mine\r\nsub A directory\r\n").waitData().reply(s("226 done"));
    });
    ASSERT_TRUE(c.login());
    // The name comes with spaces around it, while the server expects RETR 00index.txt, so the
    // client must trim it.
    c.log().needInfo = [](TMFtpInfoNeeded need, QString &value) {
        if (need == niIndexFile)
            value = s(" 00index.txt ");
    };
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("IndexFileReceived"), 5000)) << c.log().transcript();
    EXPECT_TRUE(containsInOrder(c.log().events, {s("ListingDone"), s("need 2"), s("busy"), s("ready"), s("IndexFileReceived")}));
    // The quoted name may hold a space; the rest of the line is its description. "sub" gets the
    // directory's description.
    EXPECT_EQ(c.ftp().FileInfos().Cell(int(c.ftp().Files().indexOf(s("my file.txt"))), ficDescription), s("The file of mine"));
    EXPECT_EQ(c.ftp().DirectoryInfos().Cell(0, ficDescription), s("A directory"));
    // Lets the deletion of the temporary copy run before the directory is checked.
    spinFor(50);
    // The copy had a name of digits only; none is left behind.
    static const QRegularExpression digits(s("^\\d+$"));
    QStringList left = QDir(QDir::tempPath()).entryList(QDir::Files);
    // Only new files with all-digit names count as left-over copies.
    left.removeIf([&](const QString &name) { return before.contains(name) || !digits.match(name).hasMatch(); });
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST(FtpTransfer, SecondListingComesFromTheCache)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("TYPE A")).reply(s("200 ok"));
        server.expect(s("PASV")).pasv();
        server.expect(s("LIST")).reply(s("150 here")).dataSend(kListing).waitData().reply(s("226 done"));
    });
    ASSERT_TRUE(c.login());
    c.ftp().SetCacheDirectory(c.env.path("cache") + QLatin1Char('/'));
    c.ftp().SetCache(true);
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("ListingDone"))) << c.log().transcript();
    // The first listing comes from the server; the second from the cache, with no commands and
    // only ready and ListingDone.
    EXPECT_FALSE(c.ftp().FromCache());
    c.log().clear();
    c.ftp().List();
    ASSERT_TRUE(c.log().waitFor(s("ListingDone"))) << c.log().transcript();
    EXPECT_TRUE(c.ftp().FromCache());
    EXPECT_EQ(c.log().events, (QStringList{s("ready"), s("ListingDone")}));
    EXPECT_EQ(c.sent(), (QStringList{s("TYPE A"), s("PASV"), s("LIST")}));
    EXPECT_EQ(c.ftp().Files(), (QStringList{s("my file.txt"), s("link.txt")}));
    EXPECT_EQ(c.ftp().FileInfos().Cell(0, ficSize), s("6"));
}

TEST(FtpTransfer, PassiveCountdownDoesNotCutASlowUpload)
{
    // Our own data endpoint that reads slowly: the upload runs longer than
    // the connect time-out of the data connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket *data = nullptr;
    QByteArray received;
    bool dataClosed = false;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        data = listener.nextPendingConnection();
        // A 64 KiB read buffer throttles the reader, so 16 MiB cannot finish inside the 1 s
        // countdown.
        data->setReadBufferSize(64 * 1024);
        QObject::connect(data, &QTcpSocket::disconnected, [&] { dataClosed = true; });
    });
    const quint16 port = listener.serverPort();
    LoggedInClient c([port](ScriptedFtpServer &server) {
        server.expect(s("TYPE I")).reply(s("200 ok"));
        server.expect(s("PASV")).reply(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)").arg(port / 256).arg(port % 256));
        // hold keeps the 226 back until release, so the data connection closes before the reply.
        server.expect(s("STOR /up.bin")).reply(s("150 go")).hold().reply(s("226 stored"));
    });
    const QByteArray content(16 * 1024 * 1024, 'u');
    c.env.write("up.bin", content);
    ASSERT_TRUE(c.login());
    c.ftp().SetTransferMode(BinaryTransfer);
    c.ftp().SetTimeOutConnect(1);
    c.ftp().Upload(c.env.path("up.bin"), s("/up.bin"));
    spinFor(2500); // well past the data connection's 1 s countdown
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(c.log().errors().isEmpty()) << c.log().transcript();
    EXPECT_FALSE(dataClosed);
    // A buffer size of 0 lifts the limit, then the rest is drained until the client closes the
    // data connection.
    data->setReadBufferSize(0);
    ASSERT_TRUE(waitUntil([&] {
        received += data->readAll();
        return dataClosed;
    }, 10000));
    received += data->readAll();
    c.server.release();
    ASSERT_TRUE(c.log().waitFor(s("FileStored"), 5000)) << c.log().transcript();
    EXPECT_TRUE(c.ftp().Succeeded()) << c.log().transcript();
    EXPECT_EQ(received.size(), content.size());
}

TEST(FtpTransfer, AbortBeforeTheTransferCommandEndsTheOperationQuietly)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        // The 100 ms delay makes Abort arrive before the TYPE reply, ahead of the transfer
        // command.
        server.expect(s("TYPE I")).delay(100).reply(s("200 ok"));
        server.expect(s("ABOR")).reply(s("225 No transfer to ABOR"));
        server.expect(s("PASV")).pasv();
        server.expect(s("MKD /next")).reply(s("257 created"));
    });
    c.env.write("up.bin", "data");
    ASSERT_TRUE(c.login());
    c.ftp().SetTransferMode(BinaryTransfer);
    c.ftp().Upload(c.env.path("up.bin"), s("/up.bin"));
    c.ftp().Abort();
    ASSERT_TRUE(c.log().waitFor(s("FileStored"), 5000)) << c.log().transcript();
    EXPECT_FALSE(c.ftp().Succeeded());
    // PASV waited for the ABOR reply; STOR never went out.
    c.ftp().MakeDirectory(s("/next"));
    ASSERT_TRUE(c.log().waitFor(s("DirectoryCreated"), 5000)) << c.log().transcript();
    EXPECT_TRUE(c.ftp().Succeeded());
    QStringList sent = c.sent();
    ASSERT_EQ(sent.size(), 4) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sent[1].endsWith(s("ABOR")));
    EXPECT_EQ(sent[2], s("PASV"));
    EXPECT_EQ(sent[3], s("MKD /next"));
    // One ready for the abandoned upload and one for MKD.
    EXPECT_EQ(c.log().readyCount, 2);
}

// What an upload sends ahead goes out as soon as the completion handler
// that started it returns; an Abort made in that handler still holds the
// PASV back until the ABOR is answered, as it does outside one.
TEST(FtpTransfer, AbortInTheCompletionHandlerThatStartedAnUploadEndsItQuietly)
{
    LoggedInClient c([](ScriptedFtpServer &server) {
        server.expect(s("MKD /first")).reply(s("257 created"));
        server.expect(s("TYPE I")).delay(100).reply(s("200 ok"));
        server.expect(s("ABOR")).reply(s("225 No transfer to ABOR"));
        server.expect(s("PASV")).pasv();
        server.expect(s("MKD /next")).reply(s("257 created"));
    });
    c.env.write("up.bin", "data");
    ASSERT_TRUE(c.login());
    const TMFtp::TMFtpNotifyEvent logged = c.ftp().OnDirectoryCreated;
    bool started = false;
    c.ftp().OnDirectoryCreated = [&](TMFtp *ftp) {
        if (logged)
            logged(ftp);
        // std::exchange returns the old value, so only the first call starts and aborts an upload.
        // The second MKD's call just logs.
        if (std::exchange(started, true))
            return;
        ftp->SetTransferMode(BinaryTransfer);
        ftp->Upload(c.env.path("up.bin"), s("/up.bin"));
        ftp->Abort();
    };
    c.ftp().MakeDirectory(s("/first"));
    ASSERT_TRUE(c.log().waitFor(s("FileStored"), 5000)) << c.log().transcript();
    EXPECT_FALSE(c.ftp().Succeeded());
    c.ftp().MakeDirectory(s("/next"));
    ASSERT_TRUE(c.log().waitFor(s("DirectoryCreated"), 5000, 2)) << c.log().transcript();
    const QStringList sent = c.sent();
    ASSERT_EQ(sent.size(), 5) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sent.mid(0, 2), (QStringList{s("MKD /first"), s("TYPE I")}));
    EXPECT_TRUE(sent[2].endsWith(s("ABOR")));
    EXPECT_EQ(sent.mid(3), (QStringList{s("PASV"), s("MKD /next")}));
    // Three readies: the first MKD, the abandoned upload and the second MKD.
    EXPECT_EQ(c.log().readyCount, 3);
}

} // namespace
