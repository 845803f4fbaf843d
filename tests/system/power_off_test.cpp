// The shut-down request against a mocked logind: PowerOff only when logind
// says "yes" to CanPowerOff; any other answer is logged and ignored.

#include "system_bus_fixture.h"

#include "lang/string_table.h"
#include "power_off.h"

namespace {

using PowerOffRequest = SystemBusTest;

// Parameterised by the literal string the replaced CanPowerOff method returns.
class PowerOff : public SystemBusTest, public testing::WithParamInterface<const char *>
{
};

TEST_F(PowerOffRequest, PowerOffIsRequestedWhenLogindAllowsIt)
{
    EXPECT_EQ(RequestPowerOff(Bus()), TPowerOffResult::Requested);
    EXPECT_EQ(LogindCalls(QStringLiteral("CanPowerOff")).size(), 1);
    const QList<QVariantList> calls = LogindCalls(QStringLiteral("PowerOff"));
    ASSERT_EQ(calls.size(), 1);
    // The single argument of PowerOff is the interactive flag, which must be false.
    EXPECT_EQ(calls[0].value(0).toBool(), false); // not interactive
    EXPECT_TRUE(ProgramLog().isEmpty());
}

TEST_P(PowerOff, AnythingButYesIsARefusalThatIsLogged)
{
    const QString answer = QString::fromLatin1(GetParam());
    // Replaces CanPowerOff on the logind Manager interface with a method that takes no arguments
    // and returns the answer as a string. SystemBusTest::SetUp resets the mock, so the replacement
    // does not carry into other tests.
    const QDBusMessage replaced =
        LogindMock(QStringLiteral("AddMethod"), {QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("CanPowerOff"), QString(), QStringLiteral("s"),
                                                 QString(QStringLiteral("ret = '") + answer + u'\'')});
    ASSERT_EQ(replaced.type(), QDBusMessage::ReplyMessage) << replaced.errorMessage().toStdString();
    EXPECT_EQ(RequestPowerOff(Bus()), TPowerOffResult::Refused);
    EXPECT_TRUE(LogindCalls(QStringLiteral("PowerOff")).isEmpty());
    const QStringList log = ProgramLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("0,"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(Str(STR_SHUTDOWN))) << log[0].toStdString();
    // The refusal line records the exact answer, for example ",CanPowerOff=challenge," for the
    // "challenge" case.
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(",CanPowerOff=") + answer + u',')) << log[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, PowerOff, testing::Values("no", "challenge", "na"));

TEST_F(PowerOffRequest, WithoutLogindThePowerOffIsARefusal)
{
    // With no logind on EmptyBus, CanPowerOff cannot be asked, and the result is still a logged
    // refusal rather than a PowerOff call.
    EXPECT_EQ(RequestPowerOff(EmptyBus()), TPowerOffResult::Refused);
    ASSERT_EQ(ProgramLog().size(), 1);
    EXPECT_TRUE(ProgramLog()[0].startsWith(QStringLiteral("0,")));
}

} // namespace
