// The scheduler's connection check in-process: when it reaches the bus,
// when it dials, and its answers.

#include "system_bus_fixture.h"

#include "connection_check.h"
#include "lang/string_table.h"
#include "settings/site_info.h"
#include "support/wait_until.h"

#include <optional>

namespace {

// Configure saves the common dial settings. Check builds a connection check whose bus factory
// counts lookups and whose timer and dial hook are fakes, so each test can tell whether the bus
// was reached and how often a dial began.
class ConnectionCheck : public SystemBusTest
{
protected:
    void Configure(bool usedial, const QString &entry, int redialtimes)
    {
        // LoadCommon runs first so the other common settings keep their saved values. Only the
        // three dial fields change before saving.
        TSiteInfo settings;
        settings.LoadCommon();
        settings.usedial = usedial;
        settings.entry = entry;
        settings.redialtimes = redialtimes;
        ASSERT_TRUE(settings.SaveCommon());
    }
    // A check on bus, counting how often it asks for it.
    std::unique_ptr<TConnectionCheck> Check(QDBusConnection bus)
    {
        // The factory returns the bus on every call. busLookups stays 0 only if the check never
        // needed the bus at all.
        auto check = std::make_unique<TConnectionCheck>([this, bus] {
            ++busLookups;
            return bus;
        });
        check->makeTimer = [this] { return MakeFakeTimer(timer); };
        check->onDial = [this](TDialProcess &) { ++dials; };
        return check;
    }
    // If no answer arrives within 5000 ms, the optional stays empty. Comparing it with true or
    // false then fails the test, because the result of waitUntil is not checked.
    std::optional<bool> Ask(TConnectionCheck &check)
    {
        std::optional<bool> answer;
        check.Ensure([&](bool ok) { answer = ok; });
        waitUntil([&] { return answer.has_value(); }, 5000);
        return answer;
    }

    int busLookups = 0;
    int dials = 0;
    std::shared_ptr<TFakeTimerState> timer = std::make_shared<TFakeTimerState>();
};

// With usedial off, the answer is yes without a single bus lookup, a dial or a log line, even
// though no bus service exists.
TEST_F(ConnectionCheck, TheLocalNetworkGoesOnWithoutTheBus)
{
    Configure(false, QStringLiteral("Mobile"), 3);
    auto check = Check(EmptyBus());
    EXPECT_EQ(Ask(*check), true);
    EXPECT_EQ(busLookups, 0);
    EXPECT_EQ(dials, 0);
    EXPECT_TRUE(ProgramLog().isEmpty());
}

TEST_F(ConnectionCheck, WithoutNetworkManagerTheRunStopsWithALogLine)
{
    Configure(true, QStringLiteral("Mobile"), 3);
    auto check = Check(EmptyBus());
    EXPECT_EQ(Ask(*check), false);
    EXPECT_EQ(check->Refusal(), Str(STR_NONETWORKMANAGER));
    EXPECT_EQ(dials, 0);
    const QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 1);
    // The single log line starts with "0," and carries STR_NODIALSERVICE, while Refusal holds the
    // separate STR_NONETWORKMANAGER text.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("0,"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(Str(STR_NODIALSERVICE))) << log[0].toStdString();
}

TEST_F(ConnectionCheck, AnActiveDialUpConnectionGoesOnAndOnlyThoseCount)
{
    Configure(true, QStringLiteral("Mobile"), 3);
    const QString lan = AddProfile(QStringLiteral("Office LAN"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-lan"));
    Activate(lan);
    AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), QStringLiteral("u-gsm"));
    auto check = Check(Bus());
    // A wired connection is no dial-up connection: the entry is dialled.
    EXPECT_EQ(Ask(*check), true);
    EXPECT_EQ(dials, 1);
    // Now one is up: the next site goes on without dialling again.
    EXPECT_EQ(Ask(*check), true);
    EXPECT_EQ(dials, 1);
    EXPECT_EQ(NmCalls(QStringLiteral("ActivateConnection")).size(), 2); // the LAN and one dial
    EXPECT_TRUE(check->Refusal().isEmpty());
}

TEST_F(ConnectionCheck, ADialThatGivesUpSaysNo)
{
    // The redial limit is 2. The single scripted step fails the first dial, and firing the fake
    // timer starts the second and last attempt. That gives two log lines and a no answer, with
    // Refusal still empty because the dial failed rather than being refused.
    Configure(true, QStringLiteral("Mobile"), 2);
    AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), QStringLiteral("u-gsm"));
    Script(QStringLiteral("u-gsm"), {{QStringLiteral("active"), Nm::Deactivated, 6}});
    auto check = Check(Bus());
    std::optional<bool> answer;
    check->Ensure([&](bool ok) { answer = ok; });
    ASSERT_TRUE(waitUntil([&] { return timer->active; }));
    ASSERT_TRUE(timer->Fire());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(ProgramLog().size(), 2);
    EXPECT_TRUE(check->Refusal().isEmpty());
}

} // namespace
