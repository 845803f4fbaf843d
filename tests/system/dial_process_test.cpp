// The dial window's logic against a mocked NetworkManager: attempts, the
// redial timer (fired by hand), Cancel, and the program-log line of every
// attempt.

#include "system_bus_fixture.h"

#include "dial_process.h"
#include "dialup.h"
#include "lang/string_table.h"
#include "support/qt_printers.h"
#include "support/wait_until.h"

#include <QDBusArgument>
#include <QDBusReply>

#include <optional>

namespace {

// A fixed UUID for the Mobile profile, so scripts and the volatile-copy check can refer to it.
const QString MobileUuid = QStringLiteral("22222222-2222-2222-2222-222222222222");

class DialProcess : public SystemBusTest
{
protected:
    void SetUp() override
    {
        // The base SetUp brings up the mocked bus. If that failed fatally, adding a modem and a
        // profile would only add noise.
        SystemBusTest::SetUp();
        if (HasFatalFailure())
            return;
        AddModem();
        // The Mobile profile carries gsm settings (apn and number) that a dial must keep in its
        // copy.
        mobile = AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), MobileUuid,
                            {{QStringLiteral("gsm"), {{QStringLiteral("apn"), QStringLiteral("internet")},
                                                      {QStringLiteral("number"), QStringLiteral("*99#")}}}});
        process = std::make_unique<TDialProcess>(dialUp, MakeFakeTimer(timer));
        process->onStatus = [this](TDialProcess &, const QString &s) { statuses << s; };
        // result must be set exactly once per Start. A second call fails the test where it
        // happens.
        process->onFinished = [this](TDialProcess &, TDialProcess::TResult r) {
            EXPECT_FALSE(result.has_value()) << "finished twice";
            result = r;
        };
    }
    void Start(const QString &entry, int limit, const QString &user = {}, const QString &password = {})
    {
        process->Start({entry, limit, user, password});
    }
    bool Finished(int ms = 5000) { return waitUntil([&] { return result.has_value(); }, ms); }
    // Runs the event loop until the redial timer has been started.
    bool WaitingToRedial() { return waitUntil([&] { return timer->active; }); }
    // "1,..." / "0,..." lines with their response.
    static bool IsLine(const QString &line, int ok, const QString &response)
    {
        // IsLine checks a program-log line. It must start with the success flag and a comma,
        // contain the STR_DIALING text, and end with the response wrapped in commas. For example,
        // a failed line ending ",Disconnected," matches ok=0 with response "Disconnected", and an
        // empty response means the line ends with ",,".
        return line.startsWith(QString::number(ok) + u',') && line.contains(Str(STR_DIALING))
               && line.endsWith(u',' + response + u',');
    }

    QString mobile;
    // dialUp is constructed on the bus before SetUp creates process with it. Members are destroyed
    // in reverse order, so process goes before timer and dialUp.
    TDialUp dialUp{Bus()};
    std::shared_ptr<TFakeTimerState> timer = std::make_shared<TFakeTimerState>();
    std::unique_ptr<TDialProcess> process;
    QStringList statuses;
    std::optional<TDialProcess::TResult> result;
};

TEST_F(DialProcess, ADialThatConnectsEndsOkWithASuccessLine)
{
    Script(MobileUuid, {{QStringLiteral("device"), 60, 0}, {QStringLiteral("device"), 70, 0},
                        {QStringLiteral("active"), Nm::Activated, 0}});
    Start(QStringLiteral("Mobile"), 3);
    // Start counts the attempt synchronously, so it is 1 before any bus reply has been handled.
    EXPECT_EQ(process->Attempts(), 1);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Ok);
    EXPECT_EQ(statuses, (QStringList{Str(STR_DIALING), Str(STR_RASCS_Authenticate), Str(STR_RASCS_LogonNetwork),
                                     Str(STR_BEGINUPLOAD)}));
    const QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(IsLine(log[0], 1, QString())) << log[0].toStdString();
    EXPECT_EQ(ActiveIds(), QStringList{QStringLiteral("Mobile")});
    // starts stays 0 because a dial that connects never starts the redial timer.
    EXPECT_EQ(timer->starts, 0);
}

TEST_F(DialProcess, ALineDroppedDuringAuthenticationIsRedialledAfterFiveSeconds)
{
    Script(MobileUuid, {{QStringLiteral("device"), 60, 0}, {QStringLiteral("active"), Nm::Deactivated, 3}});
    Start(QStringLiteral("Mobile"), 3);
    ASSERT_TRUE(WaitingToRedial());
    // The redial delay handed to the timer is 5000 ms, and the process has not finished while it
    // waits.
    EXPECT_EQ(timer->ms, 5000);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(statuses, (QStringList{Str(STR_DIALING), Str(STR_RASCS_Authenticate), Str(STR_DISDIAL)}));
    QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(IsLine(log[0], 0, QStringLiteral("Disconnected"))) << log[0].toStdString();

    // Nothing more happens until the timer fires.
    spinFor(200);
    EXPECT_EQ(NmCalls(QStringLiteral("ActivateConnection")).size(), 1);
    // The script is replaced before firing, so the second attempt connects and adds a success line
    // after the failure line.
    Script(MobileUuid, {{QStringLiteral("active"), Nm::Activated, 0}});
    ASSERT_TRUE(timer->Fire());
    EXPECT_EQ(process->Attempts(), 2);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Ok);
    EXPECT_EQ(NmCalls(QStringLiteral("ActivateConnection")).size(), 2);
    log = ProgramLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(IsLine(log[1], 1, QString())) << log[1].toStdString();
}

// A FailureCase holds a name for the test, the connection type for its own profile, the mock steps
// to play, and the response expected at the end of the log line.
struct FailureCase
{
    const char *name;
    QString type;
    std::vector<TMockStep> steps;
    QString response;
};

// gtest prints this name for a failing parameter instead of a byte dump of the struct.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class DialFailure : public DialProcess, public testing::WithParamInterface<FailureCase>
{
};

// Each failure, with a limit of one attempt: one line, hung up, Cancel
// without waiting out the redial timer.
TEST_P(DialFailure, LogsTheAttemptHangsUpAndGivesUp)
{
    const FailureCase &c = GetParam();
    // Each case gets a profile of its own kind under the entry name Entry, with a UUID built from
    // the type, for example u-gsm.
    const QString uuid = QStringLiteral("u-") + c.type;
    AddProfile(QStringLiteral("Entry"), c.type, uuid);
    Script(uuid, c.steps);
    // A limit of 1 leaves nothing to redial. The process must end in Cancel without ever starting
    // the timer, with one log line and no active connection.
    Start(QStringLiteral("Entry"), 1);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
    EXPECT_EQ(timer->starts, 0);
    EXPECT_EQ(statuses.constLast(), Str(STR_DISDIAL));
    const QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(IsLine(log[0], 0, c.response)) << log[0].toStdString();
    EXPECT_TRUE(ActiveIds().isEmpty());
}

// The last argument names each instantiated test after FailureCase::name.
INSTANTIATE_TEST_SUITE_P(
    Responses, DialFailure,
    testing::Values(
        FailureCase{"DropWhileActivating", QStringLiteral("pppoe"), {{QStringLiteral("active"), 4, 2}},
                    QStringLiteral("Disconnected")},
        FailureCase{"LoginFailedWhileAuthenticating", QStringLiteral("gsm"),
                    {{QStringLiteral("device"), 60, 0}, {QStringLiteral("active"), 4, 10}},
                    QStringLiteral("Message=5,Error=10")},
        FailureCase{"TimeoutBeforeAnyStep", QStringLiteral("cdma"), {{QStringLiteral("active"), 4, 6}},
                    QStringLiteral("Message=0,Error=6")},
        FailureCase{"VpnFailsGettingItsAddress", QStringLiteral("vpn"),
                    {{QStringLiteral("vpn"), 3, 0}, {QStringLiteral("vpn"), 4, 0}, {QStringLiteral("active"), 4, 5}},
                    QStringLiteral("Message=14,Error=5")}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(DialProcess, ADialErrorHangsUpEveryDialUpConnectionBeforeTheRedial)
{
    const QString vpn = AddProfile(QStringLiteral("Work VPN"), QStringLiteral("vpn"), QStringLiteral("u-vpn"));
    const QString lan = AddProfile(QStringLiteral("Office LAN"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-lan"));
    // The mock adds an Ethernet device so the LAN can be activated on it, like a real wired link.
    const QDBusReply<QString> eth = NmMock(QStringLiteral("AddEthernetDevice"),
                                           {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
    ASSERT_TRUE(eth.isValid());
    Activate(lan, eth.value());
    Activate(vpn);
    Script(MobileUuid, {{QStringLiteral("device"), 60, 0}, {QStringLiteral("active"), Nm::Deactivated, 10}});
    Start(QStringLiteral("Mobile"), 2);
    ASSERT_TRUE(WaitingToRedial());
    // The failed dial hung up the VPN as well as its own attempt, but left the wired LAN up.
    EXPECT_EQ(ActiveIds(), QStringList{QStringLiteral("Office LAN")});
    ASSERT_EQ(ProgramLog().size(), 1);
    EXPECT_TRUE(IsLine(ProgramLog()[0], 0, QStringLiteral("Message=5,Error=10")));

    // The second and last attempt fails too: Cancel, two lines.
    ASSERT_TRUE(timer->Fire());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
    EXPECT_EQ(process->Attempts(), 2);
    EXPECT_EQ(ProgramLog().size(), 2);
    EXPECT_EQ(ActiveIds(), QStringList{QStringLiteral("Office LAN")});
}

TEST_F(DialProcess, CancelWhileDiallingHangsUpAndLeavesNoLine)
{
    Script(MobileUuid, {{QStringLiteral("device"), 60, 0}, {QStringLiteral("device"), 70, 0},
                        {QStringLiteral("active"), Nm::Activated, 0}});
    Start(QStringLiteral("Mobile"), 3);
    // The cancel comes after authentication has been reported but before the scripted activation.
    ASSERT_TRUE(waitUntil([&] { return statuses.contains(Str(STR_RASCS_Authenticate)); }));
    process->Cancel();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
    // Cancel asks for exactly one deactivation.
    EXPECT_EQ(NmCalls(QStringLiteral("DeactivateConnection")).size(), 1);
    // 300 ms leaves time for the rest of the script. No connection may stay active, and a
    // cancelled attempt writes no log line and never reports STR_BEGINUPLOAD.
    spinFor(300); // the rest of the script would have connected
    EXPECT_TRUE(ActiveIds().isEmpty());
    EXPECT_TRUE(ProgramLog().isEmpty());
    EXPECT_FALSE(statuses.contains(Str(STR_BEGINUPLOAD)));
}

TEST_F(DialProcess, CancelWhileWaitingToRedialStopsTheTimer)
{
    Script(MobileUuid, {{QStringLiteral("active"), Nm::Deactivated, 3}});
    Start(QStringLiteral("Mobile"), 3);
    ASSERT_TRUE(WaitingToRedial());
    process->Cancel();
    // Cancel stops the timer synchronously. The result may still arrive later through the loop.
    EXPECT_FALSE(timer->active);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
    EXPECT_EQ(process->Attempts(), 1);
    // Only the attempt made before the cancel is counted and logged.
    EXPECT_EQ(ProgramLog().size(), 1);
}

TEST_F(DialProcess, NoEntryOrNoAttemptsCancelAtOnceWithoutALine)
{
    // An empty entry, a blank entry and a zero limit must each end in Cancel inside Start itself,
    // before any event loop runs.
    for (const auto &[entry, limit] : {std::pair{QString(), 3}, std::pair{QStringLiteral("   "), 3},
                                       std::pair{QStringLiteral("Mobile"), 0}}) {
        // result is cleared on each pass so the twice-finished check in onFinished applies to each
        // pass separately.
        result.reset();
        Start(entry, limit);
        ASSERT_TRUE(result.has_value()) << "not at once for '" << entry.toStdString() << "', " << limit;
        EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
        EXPECT_EQ(process->Attempts(), 0);
    }
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(ProgramLog().isEmpty());
    EXPECT_TRUE(NmCalls(QStringLiteral("ActivateConnection")).isEmpty());
}

TEST_F(DialProcess, ARefusedRequestIsAFailedAttemptAndIsRetried)
{
    // The service refuses the activation because no such profile exists. The refusal still counts
    // as an attempt, so with a limit of 2 it is logged with ",Refused=" and retried once.
    Start(QStringLiteral("No such entry"), 2);
    ASSERT_TRUE(WaitingToRedial());
    EXPECT_EQ(process->Attempts(), 1);
    ASSERT_TRUE(timer->Fire());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Cancel);
    EXPECT_EQ(process->Attempts(), 2);
    const QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 2);
    for (const QString &line : log) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("0,"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(",Refused="))) << line.toStdString();
    }
}

TEST_F(DialProcess, TheNameMatchesWithoutRegardToCase)
{
    // Dialling "MOBILE" finds the profile saved as "Mobile".
    Start(QStringLiteral("MOBILE"), 1);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(*result, TDialProcess::TResult::Ok);
}

TEST_F(DialProcess, CredentialsGoToThisActivationOnlyNeverIntoTheProfile)
{
    const TNmSettings before = NmProfileSettings(Bus(), mobile);
    const QList<QDBusObjectPath> profilesBefore = NmProfiles(Bus());
    Start(QStringLiteral("Mobile"), 1, QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(Finished());
    ASSERT_EQ(*result, TDialProcess::TResult::Ok);

    // The stored profile is as it was; the dial ran on a volatile copy.
    EXPECT_EQ(NmProfileSettings(Bus(), mobile), before);
    // Argument 0 of the call is the settings copy that was activated, and argument 3 holds its
    // options.
    const QList<QVariantList> calls = NmCalls(QStringLiteral("AddAndActivateConnection2"));
    ASSERT_EQ(calls.size(), 1);
    const TNmSettings copy = qdbus_cast<TNmSettings>(calls[0].value(0));
    EXPECT_EQ(copy.value(QStringLiteral("gsm")).value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(copy.value(QStringLiteral("gsm")).value(QStringLiteral("password")).toString(), QStringLiteral("s3cret"));
    EXPECT_EQ(copy.value(QStringLiteral("gsm")).value(QStringLiteral("apn")).toString(), QStringLiteral("internet"));
    // The copy has a UUID of its own, so it is a separate profile rather than the stored Mobile
    // one.
    EXPECT_NE(copy.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString(), MobileUuid);
    EXPECT_EQ(qdbus_cast<QVariantMap>(calls[0].value(3)).value(QStringLiteral("persist")).toString(),
              QStringLiteral("volatile"));

    // Once hung up, the copy is gone and the phone book is as before.
    bool hungUp = false;
    // After the hang-up the volatile copy must disappear, leaving the profile list and the entry
    // names as they were before the dial.
    dialUp.HangUpAll([&](TDialUp &) { hungUp = true; });
    ASSERT_TRUE(waitUntil([&] { return hungUp; }));
    ASSERT_TRUE(waitUntil([&] { return NmProfiles(Bus()) == profilesBefore; }));
    EXPECT_EQ(dialUp.Entries().names, QStringList{QStringLiteral("Mobile")});
}

} // namespace
