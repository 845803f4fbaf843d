// TMFtp against real servers on 127.0.0.1 (vsftpd, pure-ftpd, proftpd,
// pyftpdlib), each in passive and active mode.

#include "ftp/tm_ftp.h"

#include "ftp_event_log.h"
#include "ftp_wire_trace.h"
#include "support/qt_printers.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Runs TMFtp against real FTP servers on the local machine, one instance per server parameter, in
// passive or active mode as the parameter says. The fixture connects and logs in during SetUp and
// checks that the starting directory is the server's home path. Each test then drives operations
// through run, which starts one and waits for its named completion in an FtpEventLog. Content
// comes from fixed seeds, so uploads and downloads compare byte for byte against the server's own
// file helpers. The resumeAnswer field supplies the answer to the resume question the component
// asks through needInfo.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    auto *words = reinterpret_cast<quint32 *>(data.data());
    // Fills whole 32-bit words in place; for 100000 bytes that is 25000 words with nothing left
    // over, and the same seed always gives the same bytes.
    generator.fillRange(words, size / 4);
    // Leftover bytes when size is not a multiple of 4, one generated value each; size 10 fills 2
    // words, then bytes 8 and 9.
    for (qint64 i = (size / 4) * 4; i < size; ++i)
        data[i] = char(generator.generate());
    return data;
}

bool writeLocal(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when the file opened and every byte was written; Truncate drops any longer old
    // content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readLocal(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which then fails the content comparisons.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RealServerSession : public RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        // When the base SetUp skipped or failed fatally, nothing is connected and the test body is
        // not meant to run.
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(m_local.isValid());
        ftp.SetServer(QStringLiteral("127.0.0.1"));
        ftp.SetPort(server().port());
        ftp.SetUsername(RealFtpServer::User());
        ftp.SetPassword(RealFtpServer::Password());
        ftp.SetPassive(passive());
        // No retries and no cache, so the first failure shows at once and listings come from the
        // server, as FromCache is later checked.
        ftp.SetRetries(0);
        ftp.SetCache(false);
        ftp.SetTimeOutConnect(10);
        ftp.SetCacheDirectory(m_local.path() + QStringLiteral("/cache/"));
        // Only the niResume question is answered, with whatever the current test put into
        // resumeAnswer.
        log.needInfo = [this](TMFtpInfoNeeded need, QString &value) {
            if (need == niResume)
                value = resumeAnswer;
        };
        ftp.Connect();
        ASSERT_TRUE(log.waitFor(QStringLiteral("LoggedIn"), 10000)) << log.transcript();
        ASSERT_TRUE(ftp.LoggedIn());
        ASSERT_TRUE(ftp.Succeeded());
        home = server().homePath();
        QString current = ftp.CurrentDirectory();
        // A slash is appended where missing, because homePath is compared with a trailing slash
        // and tests build remote paths as home plus a name.
        if (!current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        ASSERT_EQ(current.toStdString(), home.toStdString());
        // With FTP_TEST_REPLIES set, the login transcript is printed to stderr.
        if (qEnvironmentVariableIsSet("FTP_TEST_REPLIES"))
            std::cerr << log.transcript() << std::endl;
        // Cleared so every test starts with an empty log.
        log.clear();
    }

    // Runs one operation to its completion event; true when it succeeded.
    bool run(const QString &completion, const std::function<void()> &start, int ms = 20000)
    {
        // Cleared first, so readyCount and the wait see only this operation.
        log.clear();
        start();
        const bool done = log.waitFor(completion, ms);
        EXPECT_TRUE(done) << completion.toStdString() << " never came:\n" << log.transcript();
        // Exactly one ready event per operation, and the component is no longer busy afterwards.
        EXPECT_EQ(log.readyCount, 1) << log.transcript();
        EXPECT_FALSE(ftp.Busy());
        // Both must hold: a completion can arrive for a refused command, as DeleteFile of a
        // missing file shows.
        return done && ftp.Succeeded();
    }

    QString local(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_local;
    TMFtp ftp;
    // Declared after ftp, so ftp is already constructed when the log attaches to it.
    FtpEventLog log{ftp};
    QString home;
    // Set per test before an operation that may offer to resume.
    QString resumeAnswer;
};

TEST_P(RealServerSession, ListsDirectoriesAndFilesWithTheirSizes)
{
    ASSERT_TRUE(server().makeDirectory(QStringLiteral("sub")));
    ASSERT_TRUE(server().writeFile(QStringLiteral("my file.txt"), "hello\n"));
    // A name with a space and a non-ASCII name check that the listing parser keeps both names
    // whole.
    ASSERT_TRUE(server().writeFile(QStringLiteral("首页.html"), "<html/>\n"));

    ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
    EXPECT_EQ(ftp.Directories(), QStringList{QStringLiteral("sub")});
    QStringList files = ftp.Files();
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("my file.txt"), QStringLiteral("首页.html")}));
    // The row is taken from Files and used in FileInfos, so both lists share one order; "hello\n"
    // is 6 bytes.
    const int row = int(ftp.Files().indexOf(QStringLiteral("my file.txt")));
    EXPECT_EQ(ftp.FileInfos().Cell(row, ficSize), QStringLiteral("6"));
    EXPECT_EQ(ftp.DirectoryInfos().Count(), 1);
    EXPECT_TRUE(log.has(QStringLiteral("info 11 Listing ready")));
    EXPECT_FALSE(ftp.FromCache());
}

TEST_P(RealServerSession, RemoteFileCommandsRoundTrip)
{
    // mkdir, upload, download, rename, delete, rmdir
    ASSERT_TRUE(run(QStringLiteral("DirectoryCreated"), [&] { ftp.MakeDirectory(home + QStringLiteral("dir")); }));
    EXPECT_TRUE(server().exists(QStringLiteral("dir")));

    // 100000 bytes from seed 7, a multiple of 4, so every byte comes from whole words.
    const QByteArray content = randomBytes(100000, 7);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up.bin")), content));
    ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("up.bin")), home + QStringLiteral("dir/a.bin"));
    })) << log.transcript();
    EXPECT_EQ(server().readFile(QStringLiteral("dir/a.bin")), content);
    // The whole file went up from offset zero, so position, size and count all equal 100000.
    EXPECT_EQ(ftp.FilePosition(), content.size());
    EXPECT_EQ(ftp.FileSize(), content.size());
    EXPECT_EQ(ftp.BytesTransferred(), content.size());

    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("dir/a.bin"), local(QStringLiteral("down.bin")));
    })) << log.transcript();
    EXPECT_EQ(readLocal(local(QStringLiteral("down.bin"))), content);
    EXPECT_EQ(ftp.BytesTransferred(), content.size());

    ASSERT_TRUE(run(QStringLiteral("FileRenamed"), [&] {
        ftp.Rename(home + QStringLiteral("dir/a.bin"), home + QStringLiteral("dir/b.bin"));
    })) << log.transcript();
    EXPECT_FALSE(server().exists(QStringLiteral("dir/a.bin")));
    EXPECT_TRUE(server().exists(QStringLiteral("dir/b.bin")));

    // A refused command is no error: the session goes on.
    EXPECT_FALSE(run(QStringLiteral("FileDeleted"), [&] { ftp.DeleteFile(home + QStringLiteral("dir/missing")); }));
    EXPECT_TRUE(log.has(QStringLiteral("info 15 Access denied or file not found")));
    // An empty error list confirms that the refusal counted as an outcome, not as an error.
    EXPECT_TRUE(log.errors().isEmpty());

    ASSERT_TRUE(run(QStringLiteral("FileDeleted"), [&] { ftp.DeleteFile(home + QStringLiteral("dir/b.bin")); }));
    EXPECT_FALSE(server().exists(QStringLiteral("dir/b.bin")));
    ASSERT_TRUE(run(QStringLiteral("DirectoryDeleted"), [&] { ftp.RemoveDirectory(home + QStringLiteral("dir")); }));
    EXPECT_FALSE(server().exists(QStringLiteral("dir")));

    ASSERT_TRUE(ftp.LoggedIn());
    log.clear();
    ftp.Quit();
    ASSERT_TRUE(log.waitForQuit()) << log.transcript();
    EXPECT_FALSE(ftp.LoggedIn());
    EXPECT_TRUE(log.errors().isEmpty()) << log.transcript();
}

TEST_P(RealServerSession, UploadResumesAfterWhatTheServerHas)
{
    const QByteArray content = randomBytes(300000, 11);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("big.bin")), content));
    // The server already holds the first 123457 bytes, so the resumed upload sends 300000 - 123457
    // = 176543.
    ASSERT_TRUE(server().writeFile(QStringLiteral("big.bin"), content.left(123457)));
    ftp.SetTransferMode(BinaryTransfer);
    resumeAnswer = QStringLiteral("Resume");
    ASSERT_TRUE(ftp.CanResume());
    const bool stored = run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("big.bin")), home + QStringLiteral("big.bin"));
    });
    EXPECT_TRUE(log.commands.contains(QStringLiteral("REST 123457"))) << log.transcript();
    ASSERT_TRUE(stored) << log.transcript();
    EXPECT_EQ(ftp.BytesTransferred(), content.size() - 123457);
    EXPECT_EQ(server().readFile(QStringLiteral("big.bin")), content);

    // Same size on both sides: nothing to send.
    ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("big.bin")), home + QStringLiteral("big.bin"));
    })) << log.transcript();
    EXPECT_TRUE(log.has(QStringLiteral("info 21 I am afraid I have nothing to do.")));
    // The second run sends no STOR for that file.
    EXPECT_FALSE(log.commands.contains(QStringLiteral("STOR ") + home + QStringLiteral("big.bin")));
}

TEST_P(RealServerSession, ListsADirectoryWhoseNameABareListArgumentWouldBreak)
{
    // pure-ftpd splits a LIST argument at blanks, and servers read a leading
    // "-" as options; the listing must still be of that directory, and the
    // session must stand where it stood before.
    // By full path, and (a name that only a relative mask can start with
    // "-") relative to the working directory.
    for (const bool fullPath : {true, false}) {
        const QString name = fullPath ? QStringLiteral("my dir") : QStringLiteral("-old");
        ASSERT_TRUE(server().makeDirectory(name));
        ASSERT_TRUE(server().writeFile(name + QStringLiteral("/inside.txt"), "abc\n"));
        ASSERT_TRUE(server().writeFile(QStringLiteral("outside.txt"), "x\n"));
        // The mask is home plus "my dir" on the first pass and the bare relative "-old" on the
        // second.
        ftp.SetFileMask(fullPath ? home + name : name);
        ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
        EXPECT_EQ(ftp.Files(), QStringList{QStringLiteral("inside.txt")}) << log.transcript();
        EXPECT_TRUE(ftp.Directories().isEmpty()) << log.transcript();
        // The log holds a CWD to the directory the session stands in after the listing, the step
        // that puts it back there.
        EXPECT_TRUE(log.commands.contains(QStringLiteral("CWD ") + ftp.CurrentDirectory())) << log.transcript();

        // Back where it was: a plain listing shows the home directory.
        ftp.SetFileMask(QString());
        ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
        EXPECT_TRUE(ftp.Files().contains(QStringLiteral("outside.txt"))) << log.transcript();
        EXPECT_TRUE(ftp.Directories().contains(name)) << log.transcript();
    }
}

TEST_P(RealServerSession, DownloadResumesAndOverwrites)
{
    const QByteArray content = randomBytes(250000, 13);
    ASSERT_TRUE(server().writeFile(QStringLiteral("d.bin"), content));
    // The local copy has the first 100000 bytes, so with Resume the download sends REST 100000 and
    // fetches the other 150000.
    ASSERT_TRUE(writeLocal(local(QStringLiteral("d.bin")), content.left(100000)));
    ftp.SetTransferMode(BinaryTransfer);

    resumeAnswer = QStringLiteral("Resume");
    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("d.bin"), local(QStringLiteral("d.bin")));
    })) << log.transcript();
    EXPECT_TRUE(log.commands.contains(QStringLiteral("REST 100000"))) << log.transcript();
    EXPECT_EQ(readLocal(local(QStringLiteral("d.bin"))), content);

    // Overwrite of a longer local file leaves exactly the remote content.
    ASSERT_TRUE(writeLocal(local(QStringLiteral("d.bin")), randomBytes(400000, 99)));
    // Cleared answer; the check after it shows the 400000-byte local file ends as exactly the
    // 250000 remote bytes.
    resumeAnswer = QString();
    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("d.bin"), local(QStringLiteral("d.bin")));
    })) << log.transcript();
    EXPECT_EQ(readLocal(local(QStringLiteral("d.bin"))), content);

    // Equal sizes: nothing to do, no transfer, no completion event.
    resumeAnswer = QStringLiteral("Resume");
    log.clear();
    ftp.Download(home + QStringLiteral("d.bin"), local(QStringLiteral("d.bin")));
    // A download with nothing to do sends no completion, so the wait is on the ready event
    // instead.
    ASSERT_TRUE(waitUntil([&] { return log.readyCount == 1; }, 10000)) << log.transcript();
    EXPECT_TRUE(log.has(QStringLiteral("info 21 I am afraid I have nothing to do.")));
    EXPECT_FALSE(log.commands.join(QLatin1Char(' ')).contains(QLatin1String("RETR")));
    EXPECT_EQ(log.completions, 0);
}

TEST_P(RealServerSession, AbortStopsAnUploadAndTheSessionGoesOn)
{
    // 200 MiB (209715200 bytes), so the transfer is still running when progress passes 1 MiB.
    const QByteArray content = randomBytes(200 * 1024 * 1024, 5);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("huge.bin")), content));
    ftp.SetTransferMode(BinaryTransfer);
    log.clear();
    bool aborted = false;
    ftp.OnFtpInfo = [&, previous = ftp.OnFtpInfo](TMFtp *sender, FtpInfo info, const QString &text) {
        previous(sender, info, text);
        // Aborts once, on the first progress event after more than 1048576 bytes have gone.
        if (info == ftpiProgress && !aborted && ftp.FilePosition() > 1024 * 1024) {
            aborted = true;
            ftp.Abort();
        }
    };
    ftp.Upload(local(QStringLiteral("huge.bin")), home + QStringLiteral("huge.bin"));
    ASSERT_TRUE(log.waitFor(QStringLiteral("FileStored"), 30000)) << log.transcript();
    if (qEnvironmentVariableIsSet("FTP_TEST_REPLIES"))
        std::cerr << log.transcript() << std::endl;
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(ftp.Succeeded());
    // The position stops short of the full size, so the transfer was cut off.
    EXPECT_LT(ftp.FilePosition(), content.size());
    EXPECT_TRUE(log.commands.contains(QStringLiteral("ABOR")));
    EXPECT_EQ(log.readyCount, 1);

    // The connection is still usable afterwards, and replies line up again.
    ASSERT_TRUE(server().writeFile(QStringLiteral("after.txt"), "x"));
    ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
    EXPECT_TRUE(ftp.Files().contains(QStringLiteral("after.txt")));
    ASSERT_TRUE(run(QStringLiteral("DirectoryCreated"), [&] { ftp.MakeDirectory(home + QStringLiteral("afterdir")); }))
        << log.transcript();
    EXPECT_TRUE(server().exists(QStringLiteral("afterdir")));
}

TEST_P(RealServerSession, FilesThatSwitchTheTypeGoUpByteForByte)
{
    // Text and binary files by turns, as a site's upload list has them:
    // every TYPE goes out with the command after it.
    struct Upload { const char *name; bool text; QByteArray content; };
    const std::vector<Upload> uploads = {
        {"a.html", true, "<p>one</p>\n<p>two</p>\n"},
        {"b.png", false, randomBytes(70000, 21)},
        {"c.css", true, "p { color: red; }\n"},
        {"d.jpg", false, randomBytes(3000, 22)},
        {"e.js", true, QByteArray("var x = 1;\n").repeated(2000)},
    };
    QStringList trace;
    traceWire(ftp, trace);
    for (const Upload &upload : uploads) {
        const QString name = QString::fromLatin1(upload.name);
        ASSERT_TRUE(writeLocal(local(name), upload.content));
        ftp.SetTransferMode(upload.text ? AsciiTransfer : BinaryTransfer);
        ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] { ftp.Upload(local(name), home + name); }))
            << log.transcript();
        // The mode changes with every file, so each upload's first command is its TYPE.
        EXPECT_EQ(log.commands.first(), upload.text ? QStringLiteral("TYPE A") : QStringLiteral("TYPE I"))
            << log.transcript();
    }
    // A listing and a download switch once more each.
    ASSERT_TRUE(run(QStringLiteral("ListingDone"), [&] { ftp.List(); })) << log.transcript();
    EXPECT_EQ(ftp.Files().size(), qsizetype(uploads.size()));
    ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("b.png"), local(QStringLiteral("back.png")));
    })) << log.transcript();
    EXPECT_TRUE(readLocal(local(QStringLiteral("back.png"))) == uploads[1].content);

    for (const Upload &upload : uploads)
        EXPECT_TRUE(server().readFile(QString::fromLatin1(upload.name)) == upload.content) << upload.name;
    // traceWire recorded every command sent over the whole run; uploads.size() + 1 = 6 TYPE lines
    // are expected.
    EXPECT_EQ(trace.filter(QStringLiteral("> TYPE ")).size(), qsizetype(uploads.size() + 1));
    // typeOutOfOrder returns an empty string when each TYPE sits where it should; otherwise its
    // text is printed with the trace.
    EXPECT_EQ(typeOutOfOrder(trace), QString()) << trace.join(u'\n').toStdString();
}

TEST_P(RealServerSession, HundredMegabytesRoundTripByteForByte)
{
    // 100 MiB = 104857600 bytes, with 120000 ms allowed in each direction.
    const QByteArray content = randomBytes(100 * 1024 * 1024, 42);
    ASSERT_TRUE(writeLocal(local(QStringLiteral("100m.bin")), content));
    ftp.SetTransferMode(BinaryTransfer);
    ASSERT_TRUE(run(QStringLiteral("FileStored"), [&] {
        ftp.Upload(local(QStringLiteral("100m.bin")), home + QStringLiteral("100m.bin"));
    }, 120000)) << log.transcript();
    ASSERT_TRUE(run(QStringLiteral("FileReceived"), [&] {
        ftp.Download(home + QStringLiteral("100m.bin"), local(QStringLiteral("back.bin")));
    }, 120000)) << log.transcript();
    const QByteArray back = readLocal(local(QStringLiteral("back.bin")));
    // Sizes are compared first, so a short file fails before the large content comparison runs.
    ASSERT_EQ(back.size(), content.size());
    EXPECT_TRUE(back == content);
    EXPECT_TRUE(server().readFile(QStringLiteral("100m.bin")) == content);
}

// realServerParamName turns each server and mode into the instance name.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerSession, testing::ValuesIn(realServerParams()),
                         realServerParamName);

} // namespace
