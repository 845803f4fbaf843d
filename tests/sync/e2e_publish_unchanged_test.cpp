// A publish that finds nothing changed ends without a login, decided from
// the saved state alone; whatever the saved state cannot vouch for still
// goes to the server, and a change is never lost to that decision.

#include "e2e_cli_fixture.h"

#include <QHostAddress>
#include <QTcpServer>

#include <functional>

namespace {

class PublishUnchanged : public testing::Test, protected CliE2E {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
        ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>home</p>\n"));
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/img/logo.png"), QByteArray("\x89PNG\r\n", 6)));
        AddSite(Site);
        const TCliResult first = Publish(Site);
        ASSERT_EQ(first.code, 0) << first.Describe();
        ASSERT_TRUE(QFile::exists(SiteFile(Site, ".rdr")));
    }

    // The site now points where nobody listens: a run that connects fails
    // with exit status 3.
    void CutOffServer()
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        Set({Site, QStringLiteral("port"), QString::number(closed)});
    }
    void RestoreServer() { Set({Site, QStringLiteral("port"), QString::number(server->port())}); }

    QByteArray Saved(const char *ext) const { return ReadFileAt(SiteFile(Site, ext)); }

    const QString Site = QStringLiteral("web");
};

TEST_F(PublishUnchanged, NothingChangedEndsWithoutConnecting)
{
    const QByteArray ldr = Saved(".ldr");
    const QByteArray rdr = Saved(".rdr");
    const QByteArray rpt = Saved(".rpt");
    CutOffServer();

    const TCliResult again = Publish(Site);
    ASSERT_EQ(again.code, 0) << again.Describe();
    EXPECT_FALSE(again.out.contains(QStringLiteral(" USER "))) << again.Describe();
    EXPECT_TRUE(again.err.isEmpty()) << again.Describe();
    // What the run leaves when nothing is to be done: the same records, an
    // empty list, no report line, the log equal to the (empty) pane.
    EXPECT_EQ(Saved(".ldr"), ldr);
    EXPECT_EQ(Saved(".rdr"), rdr);
    EXPECT_EQ(Saved(".rpt"), rpt);
    EXPECT_TRUE(Saved(".lst").isEmpty());
    EXPECT_EQ(Saved(".log"), again.out.toUtf8());
    ExpectServerMirrorsLocal();
}

TEST_F(PublishUnchanged, AChangeGoesToTheServerEvenAfterAFailedConnection)
{
    // The decision compares without rewriting the local record: had it saved
    // the record, the run after the failed one would see no change.
    const QByteArray ldr = Saved(".ldr");
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>home, changed</p>\n"));
    CutOffServer();
    const TCliResult failed = Publish(Site);
    EXPECT_EQ(failed.code, 3) << failed.Describe();
    EXPECT_EQ(Saved(".ldr"), ldr);

    RestoreServer();
    const TCliResult published = Publish(Site);
    ASSERT_EQ(published.code, 0) << published.Describe();
    EXPECT_EQ(ReadFileAt(server->localPath(QStringLiteral("index.htm"))), QByteArray("<p>home, changed</p>\n"));
    ExpectServerMirrorsLocal();
}

// Saved state that cannot vouch for the server: the run connects.
class PublishMustConnect;
struct TMustConnectCase {
    const char *name;
    std::function<void(PublishMustConnect &)> arrange;
};

void PrintTo(const TMustConnectCase &c, std::ostream *os)
{
    *os << c.name;
}

class PublishMustConnect : public PublishUnchanged, public testing::WithParamInterface<TMustConnectCase> {
public:
    void Arrange() { GetParam().arrange(*this); }
    using PublishUnchanged::Cli;
    using PublishUnchanged::Local;
    using PublishUnchanged::Saved;
    using PublishUnchanged::Set;
    using PublishUnchanged::SiteFile;
    using PublishUnchanged::Site;
};

TEST_P(PublishMustConnect, AndFinishesTheWorkWhenTheServerIsThere)
{
    Arrange();
    CutOffServer();
    const TCliResult cutOff = Publish(Site);
    EXPECT_EQ(cutOff.code, 3) << cutOff.Describe();

    RestoreServer();
    const TCliResult published = Publish(Site);
    ASSERT_EQ(published.code, 0) << published.Describe();
    EXPECT_TRUE(published.out.contains(QStringLiteral(" USER "))) << published.Describe();
    ExpectServerMirrorsLocal();
}

const TMustConnectCase MustConnectCases[] = {
    {"PendingUploadList",
     [](PublishMustConnect &test) {
         // A compare queued the new file (and rewrote the local record), the
         // upload never ran: only the saved list still knows.
         ASSERT_TRUE(WriteFileAt(test.Local() + QStringLiteral("/new.htm"), "new\n"));
         const TCliResult compared = test.Cli({QStringLiteral("compare"), test.Site});
         ASSERT_EQ(compared.code, 0) << compared.Describe();
         ASSERT_FALSE(test.Saved(".lst").isEmpty());
     }},
    {"FileDeletedLocally",
     [](PublishMustConnect &test) {
         // No upload, only a delete: the saved server tree must be asked.
         test.Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});
         ASSERT_TRUE(QFile::remove(test.Local() + QStringLiteral("/img/logo.png")));
     }},
    {"NoSavedServerRecord",
     [](PublishMustConnect &test) {
         ASSERT_TRUE(QFile::remove(test.SiteFile(test.Site, ".rdr")));
     }},
    {"ServerRecordOfAnotherDirectory",
     [](PublishMustConnect &test) {
         QByteArray rdr = test.Saved(".rdr");
         ASSERT_TRUE(rdr.startsWith('#'));
         rdr.insert(1, "/elsewhere");
         ASSERT_TRUE(WriteFileAt(test.SiteFile(test.Site, ".rdr"), rdr));
     }},
    {"ServerListedEveryTime",
     [](PublishMustConnect &test) {
         test.Set({test.Site, QStringLiteral("saveserverdir"), QStringLiteral("0")});
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PublishMustConnect, testing::ValuesIn(MustConnectCases),
                         [](const testing::TestParamInfo<TMustConnectCase> &info) { return info.param.name; });

TEST_F(PublishUnchanged, CommandsRunFirstAndWhatTheyMakeGoesUpInTheSameRun)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString counter = outside.path() + QStringLiteral("/runs");
    Set({Site, QStringLiteral("disablecommand"), QStringLiteral("0")});
    Set({Site, QStringLiteral("commandlist"),
         QStringLiteral("/bin/sh -c \"echo run >> '") + counter
             + QStringLiteral("'; echo made > \\\"$0made.htm\\\"\" $(localdir)")});

    const TCliResult made = Publish(Site);
    ASSERT_EQ(made.code, 0) << made.Describe();
    // Run once, ahead of the login, and its file published by this run.
    EXPECT_EQ(ReadFileAt(counter), QByteArray("run\n"));
    EXPECT_EQ(ReadFileAt(server->localPath(QStringLiteral("made.htm"))), QByteArray("made\n"));
    const qsizetype command = made.out.indexOf(QStringLiteral("/bin/sh"));
    const qsizetype login = made.out.indexOf(QStringLiteral(" USER "));
    EXPECT_TRUE(command >= 0 && login > command) << made.Describe();

    // A command that changes nothing of the site: it runs, is reported, and
    // the run ends without a login.
    Set({Site, QStringLiteral("commandlist"), QStringLiteral("/bin/sh -c \"echo run >> '") + counter
                                                  + QStringLiteral("'\"")});
    const QByteArray rpt = Saved(".rpt");
    CutOffServer();
    const TCliResult quiet = Publish(Site);
    ASSERT_EQ(quiet.code, 0) << quiet.Describe();
    EXPECT_EQ(ReadFileAt(counter), QByteArray("run\nrun\n"));
    const QByteArray added = Saved(".rpt").mid(rpt.size());
    EXPECT_EQ(added.count("\r\n"), 1) << added.constData();
    EXPECT_TRUE(added.startsWith("1,")) << added.constData();
    EXPECT_TRUE(added.contains(counter.toUtf8())) << added.constData();
    EXPECT_FALSE(quiet.out.contains(QStringLiteral(" USER "))) << quiet.Describe();
}

} // namespace
