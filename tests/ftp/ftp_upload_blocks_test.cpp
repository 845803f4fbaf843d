// The upload loop hands the socket many blocks at once (from a map of the
// file or from a read buffer) but still accounts block by block: one progress per
// 8192-byte block, in order, with FilePosition and BytesTransferred at that
// block's end; a file that shrinks fails at the first block it cannot give
// whole; a stop finishes the block on the way and no more.

#include "ftp/tm_ftp.h"

#include "ftp_scripted_fixture.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

constexpr qint64 Block = TMFtp::BlockSize;

// Bytes that differ from block to block, so a block sent twice or out of
// place does not compare equal.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / Block) & 0xff);
    return bytes;
}

struct Progress
{
    qint64 position;
    qint64 bytes;
};

struct UploadCase
{
    const char *name;
    qint64 size;
    qint64 resumeAt; // 0: no resume
    bool pageCache;
    bool passive;
};

void PrintTo(const UploadCase &c, std::ostream *os) { *os << c.name; }

// A passive data endpoint of our own that reads only 64 KiB until told to
// drain, so the client's socket fills up in the middle of a block.
struct StalledDataEndpoint
{
    QTcpServer listener;
    QTcpSocket *socket = nullptr;
    QByteArray received;
    bool closed = false;

    bool listen()
    {
        if (!listener.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            socket = listener.nextPendingConnection();
            socket->setReadBufferSize(64 * 1024);
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { closed = true; });
        });
        return true;
    }
    bool connected() const { return socket != nullptr; }
    QString pasvReply() const
    {
        const quint16 port = listener.serverPort();
        return QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)").arg(port / 256).arg(port % 256);
    }
    // Reads everything until the client closes the connection.
    bool drainUntilClosed()
    {
        socket->setReadBufferSize(0);
        const bool ok = waitUntil([this] {
            received += socket->readAll();
            return closed;
        }, 10000);
        received += socket->readAll();
        return ok;
    }
};

class UploadAccounting : public testing::TestWithParam<UploadCase>
{
};

TEST_P(UploadAccounting, ReportsEveryBlockInOrderAndSendsTheFileExactly)
{
    const UploadCase &c = GetParam();
    const QByteArray content = patterned(c.size);
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).reply(s("200 ok"));
    if (c.resumeAt > 0)
        server.expect(s("SIZE /up.bin")).reply(QStringLiteral("213 %1").arg(c.resumeAt));
    if (c.passive)
        server.expect(s("PASV")).pasv();
    else
        server.expectRegex(s("PORT 127,0,0,1,\\d+,\\d+")).port();
    if (c.resumeAt > 0)
        server.expect(QStringLiteral("REST %1").arg(c.resumeAt)).reply(s("350 ok"));
    server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));

    ScriptedClient client(server);
    Env env;
    env.write("up.bin", content);
    client.ftp.SetPassive(c.passive);
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.SetUploadMapped(c.pageCache);
    client.log.needInfo = [](TMFtpInfoNeeded need, QString &value) {
        if (need == niResume)
            value = s("Resume");
    };
    ASSERT_TRUE(client.login());

    QList<Progress> seen;
    qint64 lastTime = -1;
    bool timeWentBack = false;
    client.ftp.OnFtpInfo = [&, previous = client.ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        if (info != ftpiProgress)
            return;
        seen.append({sender->FilePosition(), sender->BytesTransferred()});
        timeWentBack = timeWentBack || sender->TransferTime() < lastTime;
        lastTime = sender->TransferTime();
    };
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 20000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded()) << client.log.transcript();
    EXPECT_TRUE(client.log.errors().isEmpty()) << client.log.transcript();

    const qint64 rest = c.size - c.resumeAt;
    const qint64 blocks = (rest + Block - 1) / Block;
    ASSERT_EQ(seen.size(), blocks);
    for (qint64 k = 0; k < blocks; ++k) {
        const qint64 end = qMin(c.resumeAt + (k + 1) * Block, c.size);
        EXPECT_EQ(seen[k].position, end) << "block " << k;
        EXPECT_EQ(seen[k].bytes, end - c.resumeAt) << "block " << k;
    }
    EXPECT_FALSE(timeWentBack);
    EXPECT_EQ(client.ftp.BytesTransferred(), rest);
    EXPECT_EQ(client.ftp.FilePosition(), c.size);
    ASSERT_EQ(server.uploads().size(), 1);
    EXPECT_TRUE(server.uploads().first() == content.mid(c.resumeAt))
        << "server got " << server.uploads().first().size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Blocks, UploadAccounting, testing::Values(
    UploadCase{"OneByte", 1, 0, true, true},
    UploadCase{"OneShortOfABlock", Block - 1, 0, true, true},
    UploadCase{"ExactlyOneBlock", Block, 0, true, true},
    UploadCase{"OneOverABlock", Block + 1, 0, true, false},
    UploadCase{"ManyTurnsMapped", 600 * Block + 5, 0, true, true},
    UploadCase{"ManyTurnsActive", 600 * Block + 5, 0, true, false},
    UploadCase{"ManyTurnsReadAndSent", 600 * Block + 5, 0, false, true},
    UploadCase{"ResumeOffTheBlockGrid", 70 * Block + 17, 1000, true, true},
    UploadCase{"ResumeOffTheGridOverManyTurns", 600 * Block + 5, 1000, true, true},
    UploadCase{"ResumeOffTheBlockGridReadAndSent", 70 * Block + 17, 1000, false, false}),
    [](const testing::TestParamInfo<UploadCase> &info) { return std::string(info.param.name); });

// --- A file that shrinks while it goes out -----------------------------------

class UploadOfShrinkingFile : public testing::TestWithParam<bool>
{
};

TEST_P(UploadOfShrinkingFile, FailsAtTheFirstBlockItCannotGiveWhole)
{
    const QByteArray content = patterned(128 * Block);
    const qint64 shrunkTo = 73 * Block + 2000;
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).reply(s("200 ok"));
    server.expect(s("PASV")).pasv();
    server.expect(s("STOR /up.bin")).reply(s("150 go")).dataReceive().waitData().reply(s("226 stored"));
    server.expect(s("MKD /next")).reply(s("257 created"));

    ScriptedClient client(server);
    Env env;
    env.write("up.bin", content);
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.SetUploadMapped(GetParam());
    ASSERT_TRUE(client.login());

    int progress = 0;
    client.ftp.OnFtpInfo = [&, previous = client.ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        if (info == ftpiProgress && ++progress == 1)
            QFile::resize(env.path("up.bin"), shrunkTo);
    };
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 10000)) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Succeeded());
    ASSERT_EQ(client.log.errors().size(), 1) << client.log.transcript();
    EXPECT_TRUE(client.log.errors().first().startsWith(QStringLiteral("error %1 ").arg(int(ftpeReadFailed))))
        << client.log.transcript();
    // Every whole block still in the file went out, and nothing of the one cut short.
    EXPECT_EQ(progress, 73);
    EXPECT_EQ(client.ftp.BytesTransferred(), 73 * Block);
    EXPECT_EQ(client.ftp.FilePosition(), 73 * Block);
    ASSERT_EQ(server.uploads().size(), 1);
    EXPECT_TRUE(server.uploads().first() == content.left(73 * Block))
        << "server got " << server.uploads().first().size() << " bytes";

    // A local file error fails the job, not the session.
    client.ftp.MakeDirectory(s("/next"));
    ASSERT_TRUE(client.log.waitFor(s("DirectoryCreated"), 5000)) << client.log.transcript();
    EXPECT_TRUE(client.ftp.Succeeded());
}

// Cut while the socket is full, after the size was looked at: the mapped
// pages are gone, which must end in a read failure (not a SIGBUS, not a
// stored file).
TEST_P(UploadOfShrinkingFile, CutWhileTheSocketIsFullFailsTheUpload)
{
    StalledDataEndpoint data;
    ASSERT_TRUE(data.listen());
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).reply(s("200 ok"));
    server.expect(s("PASV")).reply(data.pasvReply());
    server.expect(s("STOR /up.bin")).reply(s("150 go")).hold().reply(s("226 stored"));

    const QByteArray content = patterned(64 * 1024 * 1024);
    ScriptedClient client(server);
    Env env;
    env.write("up.bin", content);
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.SetUploadMapped(GetParam());
    ASSERT_TRUE(client.login());
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(waitUntil([&] { return data.connected() && client.ftp.FilePosition() > 0; }, 5000));
    spinFor(300); // the socket is full by now
    ASSERT_TRUE(QFile::resize(env.path("up.bin"), 0));

    ASSERT_TRUE(data.drainUntilClosed());
    const QByteArray &received = data.received;
    server.release();
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 5000)) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Succeeded());
    ASSERT_EQ(client.log.errors().size(), 1) << client.log.transcript();
    EXPECT_TRUE(client.log.errors().first().startsWith(QStringLiteral("error %1 ").arg(int(ftpeReadFailed))))
        << client.log.transcript();
    EXPECT_LT(received.size(), content.size());
    EXPECT_TRUE(received == content.left(received.size()));
}

INSTANTIATE_TEST_SUITE_P(Paths, UploadOfShrinkingFile, testing::Values(true, false),
    [](const testing::TestParamInfo<bool> &info) {
        return std::string(info.param ? "Mapped" : "ReadAndSent");
    });

// --- A stop while the socket is full ------------------------------------------

class UploadAbortedWhileBlocked : public testing::TestWithParam<bool>
{
};

TEST_P(UploadAbortedWhileBlocked, FinishesTheBlockOnTheWayAndSendsNoMore)
{
    // Our own data endpoint that stops reading, so the socket fills up
    // somewhere inside a block and the Abort comes from the event loop.
    StalledDataEndpoint data;
    ASSERT_TRUE(data.listen());
    ScriptedFtpServer server;
    scriptLogin(server);
    server.expect(s("TYPE I")).reply(s("200 ok"));
    server.expect(s("PASV")).reply(data.pasvReply());
    server.expect(s("STOR /up.bin")).reply(s("150 go")).hold().reply(s("426 aborted"));
    server.expect(s("ABOR")).reply(s("226 ABOR done"));

    const QByteArray content = patterned(64 * 1024 * 1024 + 123);
    ScriptedClient client(server);
    Env env;
    env.write("up.bin", content);
    client.ftp.SetTransferMode(BinaryTransfer);
    client.ftp.SetUploadMapped(GetParam());
    ASSERT_TRUE(client.login());
    client.ftp.Upload(env.path("up.bin"), s("/up.bin"));
    ASSERT_TRUE(waitUntil([&] { return data.connected() && client.ftp.FilePosition() > 0; }, 5000));
    spinFor(300); // the socket is full by now
    const qint64 atAbort = client.ftp.FilePosition();
    client.ftp.Abort();

    ASSERT_TRUE(data.drainUntilClosed());
    const QByteArray &received = data.received;
    server.release();
    ASSERT_TRUE(client.log.waitFor(s("FileStored"), 5000)) << client.log.transcript();
    EXPECT_FALSE(client.ftp.Succeeded());

    const qint64 position = client.ftp.FilePosition();
    EXPECT_GE(position, atAbort);
    EXPECT_LE(position, atAbort + Block); // a block begun may not have had a byte out yet
    EXPECT_EQ(position % Block, 0);
    EXPECT_EQ(client.ftp.BytesTransferred(), position);
    EXPECT_EQ(received.size(), position);
    EXPECT_TRUE(received == content.left(received.size()));
}

INSTANTIATE_TEST_SUITE_P(Paths, UploadAbortedWhileBlocked, testing::Values(true, false),
    [](const testing::TestParamInfo<bool> &info) {
        return std::string(info.param ? "Mapped" : "ReadAndSent");
    });

} // namespace
