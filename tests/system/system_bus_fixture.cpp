/*
 * Starts two private dbus-daemons once for the whole test program through a gtest global
 * environment. On the first bus it runs python3-dbusmock's NetworkManager (nm_dialup.py with a 60
 * ms activation delay) and logind, and it sets DBUS_SYSTEM_BUS_ADDRESS to that bus. Every
 * SystemBusTest::SetUp resets both mocks, clears their call records and deletes the program log.
 * The helpers then drive the mocks and read back their state through blocking calls on the shared
 * "mockbus" connection. The file also supplies a manual redial timer whose state the test and the
 * timer share.
 */
#include "system_bus_fixture.h"

#include "dial_timer.h"
#include "platform/program_paths.h"
#include "support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QProcess>

namespace {

const QString NmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString Login1 = QStringLiteral("org.freedesktop.login1");
// This is the dbusmock control interface that each mocked object exposes beside its real
// interface.
const QString MockIface = QStringLiteral("org.freedesktop.DBus.Mock");

// The processes are stored in start order: the main bus, the empty bus, the NetworkManager mock,
// then the logind mock.
struct TMockProcesses
{
    TMockBuses buses;
    std::vector<std::unique_ptr<QProcess>> processes;
};
TMockProcesses &Mocks()
{
    // The function-local static is created on first use, whether that first use is the
    // environment's SetUp or a helper.
    static TMockProcesses mocks;
    return mocks;
}

QString StartBus(std::vector<std::unique_ptr<QProcess>> &processes)
{
    auto daemon = std::make_unique<QProcess>();
    // "--print-address=1" makes the daemon write its address on stdout, and the first line read is
    // that address. An empty return tells the caller the daemon did not start.
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(5000) || !daemon->waitForReadyRead(5000))
        return QString();
    const QString address = QString::fromUtf8(daemon->readLine()).trimmed();
    processes.push_back(std::move(daemon));
    return address;
}

bool StartMock(std::vector<std::unique_ptr<QProcess>> &processes, const QString &address, const QStringList &args,
               const QString &name)
{
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dbusmock's "--system" connects to whatever DBUS_SYSTEM_BUS_ADDRESS names, which puts the
    // mock on the private bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    mock->setProcessEnvironment(env);
    mock->setStandardOutputFile(QProcess::nullDevice());
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system's python, where python3-dbusmock is installed.
    mock->start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system")} + args);
    if (!mock->waitForStarted(5000))
        return false;
    processes.push_back(std::move(mock));
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("mockbus"));
    // Success means the mock's well-known name has appeared on the bus within 15 s. The "mockbus"
    // connection opened here is the same named connection that Bus() returns later.
    return waitUntil([&] { return bus.interface()->isServiceRegistered(name).value(); }, 15000);
}

class TMockEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        TMockProcesses &m = Mocks();
        // The NetworkManager types are registered before any message that marshals them is built.
        RegisterNmTypes();
        m.buses.address = StartBus(m.processes);
        m.buses.emptyAddress = StartBus(m.processes);
        // Any error stored here makes every SystemBusTest::SetUp fail at its first assertion.
        if (m.buses.address.isEmpty() || m.buses.emptyAddress.isEmpty()) {
            m.buses.error = QStringLiteral("dbus-daemon did not start");
            return;
        }
        // Before the first use of systemBus() in this process, and for every
        // program the tests start.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m.buses.address.toUtf8());
        // The logind mock is started only if the NetworkManager mock came up, so at most one error
        // is recorded.
        if (!StartMock(m.processes, m.buses.address,
                       {QStringLiteral("-t"), QStringLiteral(SITEWARD_SYSTEM_TEST_DIR "/nm_dialup.py"),
                        QStringLiteral("-p"), QStringLiteral(R"({"ActivationDelayMs": 60})")},
                       NmService))
            m.buses.error = QStringLiteral("the NetworkManager mock did not start");
        else if (!StartMock(m.processes, m.buses.address, {QStringLiteral("-t"), QStringLiteral("logind")}, Login1))
            m.buses.error = QStringLiteral("the logind mock did not start");
    }
    void TearDown() override
    {
        // The named connections are dropped before their daemons go away.
        QDBusConnection::disconnectFromBus(QStringLiteral("mockbus"));
        QDBusConnection::disconnectFromBus(QStringLiteral("emptybus"));
        // Mocks first, the buses last.
        auto &processes = Mocks().processes;
        // Walking in reverse stops logind, then NetworkManager, then the empty bus, then the main
        // bus. Each process gets 3 s after terminate, then is killed.
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished(3000);
            }
        }
        processes.clear();
    }
};

// Registering during static initialisation gives gtest the environment before main runs the tests.
// gtest owns the pointer.
[[maybe_unused]] testing::Environment *const mockEnvironment =
    testing::AddGlobalTestEnvironment(new TMockEnvironment);

QList<QVariantList> MockCalls(const QDBusMessage &reply)
{
    QList<QVariantList> calls;
    // GetMethodCalls replies with an array of (timestamp, arguments) structures. The timestamp is
    // read and dropped, so only the arguments are returned.
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        qulonglong when = 0;
        QVariantList args;
        arg.beginStructure();
        arg >> when >> args;
        arg.endStructure();
        calls << args;
    }
    arg.endArray();
    return calls;
}

QDBusMessage Call(const QDBusConnection &bus, const QString &service, const QString &path, const QString &iface,
                  const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, method);
    call.setArguments(args);
    // The call blocks until the reply arrives. An error reply comes back as a message of type
    // ErrorMessage, which callers check.
    return bus.call(call);
}

} // namespace

const TMockBuses &MockBuses() { return Mocks().buses; }

void SystemBusTest::SetUp()
{
    ASSERT_TRUE(MockBuses().error.isEmpty()) << MockBuses().error.toStdString();
    ASSERT_EQ(NmMock(QStringLiteral("Reset")).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(LogindMock(QStringLiteral("Reset")).type(), QDBusMessage::ReplyMessage);
    NmMock(QStringLiteral("ClearCalls"));
    // Calls are recorded on each mocked object separately, and NmCalls reads the manager object.
    // That is why its record is cleared here too.
    Call(Bus(), NmService, Nm::ManagerPath, MockIface, QStringLiteral("ClearCalls"), {});
    LogindMock(QStringLiteral("ClearCalls"));
    // The log is removed so ProgramLog and the CLI's log start empty for each test.
    QFile::remove(LogFile());
}

QDBusConnection SystemBusTest::Bus()
{
    // connectToBus with an existing name returns that connection, so every helper shares one
    // connection.
    return QDBusConnection::connectToBus(MockBuses().address, QStringLiteral("mockbus"));
}

QDBusConnection SystemBusTest::EmptyBus()
{
    return QDBusConnection::connectToBus(MockBuses().emptyAddress, QStringLiteral("emptybus"));
}

QDBusMessage SystemBusTest::NmMock(const QString &method, const QVariantList &args)
{
    return Call(Bus(), NmService, QStringLiteral("/org/freedesktop"), MockIface, method, args);
}

QDBusMessage SystemBusTest::LogindMock(const QString &method, const QVariantList &args)
{
    return Call(Bus(), Login1, QStringLiteral("/org/freedesktop/login1"), MockIface, method, args);
}

QString SystemBusTest::AddProfile(const QString &id, const QString &type, const QString &uuid,
                                  const TNmSettings &extra)
{
    TNmSettings settings = extra;
    // The "connection" section is written after copying extra, so extra cannot override id, type
    // or uuid.
    settings[QStringLiteral("connection")] =
        QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}, {QStringLiteral("uuid"), uuid}};
    const QDBusReply<QDBusObjectPath> reply = Call(Bus(), NmService, Nm::SettingsPath, Nm::SettingsIface,
                                                   QStringLiteral("AddConnection"), {QVariant::fromValue(settings)});
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    // On an error reply the value is default-constructed, so the returned path is empty after the
    // EXPECT has already failed the test.
    return reply.value().path();
}

QString SystemBusTest::AddModem()
{
    const QDBusReply<QString> reply =
        NmMock(QStringLiteral("AddModemDevice"), {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0"), 30u});
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    return reply.value();
}

void SystemBusTest::Script(const QString &uuid, const std::vector<TMockStep> &steps)
{
    QStringList rows;
    for (const TMockStep &step : steps)
        rows << step.kind + u' ' + QString::number(step.state) + u' ' + QString::number(step.reason);
    const QDBusMessage reply = NmMock(QStringLiteral("SetActivationScript"), {uuid, rows});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

QString SystemBusTest::Activate(const QString &profile, const QString &device)
{
    // The third argument "/" leaves the specific object unset. The default device "/" likewise
    // leaves the device unset.
    const QDBusReply<QDBusObjectPath> reply =
        Call(Bus(), NmService, Nm::ManagerPath, Nm::ManagerIface, QStringLiteral("ActivateConnection"),
             {QVariant::fromValue(QDBusObjectPath(profile)), QVariant::fromValue(QDBusObjectPath(device)),
              QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    return reply.value().path();
}

QStringList SystemBusTest::ActiveIds()
{
    QStringList ids;
    // The ids come back in the order the manager lists its active connections.
    const auto active = NmPaths(NmProperty(Bus(), Nm::ManagerPath, Nm::ManagerIface, QStringLiteral("ActiveConnections")));
    for (const QDBusObjectPath &path : active)
        ids << NmProperty(Bus(), path.path(), Nm::ActiveIface, QStringLiteral("Id")).toString();
    return ids;
}

QList<QVariantList> SystemBusTest::NmCalls(const QString &method)
{
    return MockCalls(Call(Bus(), NmService, Nm::ManagerPath, MockIface, QStringLiteral("GetMethodCalls"), {method}));
}

QList<QVariantList> SystemBusTest::LogindCalls(const QString &method)
{
    return MockCalls(LogindMock(QStringLiteral("GetMethodCalls"), {method}));
}

QStringList SystemBusTest::ProgramLog()
{
    QFile file(LogFile());
    // A missing log file reads as no lines.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

bool TFakeTimerState::Fire()
{
    if (!active)
        return false;
    // The timer is marked inactive before the callback runs, so a callback that calls Start again
    // leaves the timer running.
    active = false;
    if (fire)
        fire();
    return true;
}

namespace {
class TFakeTimer : public TDialTimer
{
public:
    explicit TFakeTimer(std::shared_ptr<TFakeTimerState> state) : m_state(std::move(state)) {}
    // Each start overwrites the interval and the callback and increments starts, so a test can
    // count redials.
    void Start(int ms, std::function<void()> fire) override
    {
        m_state->active = true;
        m_state->ms = ms;
        ++m_state->starts;
        m_state->fire = std::move(fire);
    }
    void Stop() override { m_state->active = false; }
    bool Active() const override { return m_state->active; }

private:
    // The state is shared with the test, which keeps reading it after the code under test takes
    // ownership of the timer.
    std::shared_ptr<TFakeTimerState> m_state;
};
} // namespace

std::unique_ptr<TDialTimer> MakeFakeTimer(std::shared_ptr<TFakeTimerState> state)
{
    return std::make_unique<TFakeTimer>(std::move(state));
}
