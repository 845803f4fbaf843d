/*
 * Asks systemd-logind over D-Bus to power the machine off, first checking CanPowerOff and then
 * calling PowerOff. Each refusal writes one report entry under the shutdown label with its reason,
 * then closes the report file.
 */
#include "power_off.h"

#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "sync/report/report.h"

#include <QDBusMessage>

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString ManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int TimeoutMs = 5000;

QDBusMessage Call(const QDBusConnection &bus, const QString &method, const QVariantList &args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(Login1, Login1Path, ManagerIface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, TimeoutMs);
}

QString ErrorText(const QDBusMessage &reply)
{
    // "no reply" stands in when the failed message carries no error name.
    return reply.errorName().isEmpty() ? QStringLiteral("no reply") : reply.errorName();
}

TPowerOffResult Refused(const QString &why)
{
    TReportInfo line;
    BeginReportEntry(line, LogFile(), Str(STR_SHUTDOWN), ReportCommand, QString());
    // why becomes the entry's text, e.g. "CanPowerOff=no" or "PowerOff=" followed by the D-Bus
    // error name.
    EndReportEntry(line, why, 0);
    CloseReportFile();
    return TPowerOffResult::Refused;
}

} // namespace

TPowerOffResult RequestPowerOff(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return Refused(QStringLiteral("CanPowerOff=no bus"));
    const QDBusMessage can = Call(bus, QStringLiteral("CanPowerOff"));
    if (can.type() != QDBusMessage::ReplyMessage)
        return Refused(QStringLiteral("CanPowerOff=") + ErrorText(can));
    const QString answer = can.arguments().value(0).toString();
    // Only "yes" proceeds. Any other answer, such as "challenge", which would need authentication,
    // is refused and reported as is.
    if (answer != QLatin1String("yes"))
        return Refused(QStringLiteral("CanPowerOff=") + answer);
    // The false argument asks logind not to prompt interactively for authorization.
    const QDBusMessage off = Call(bus, QStringLiteral("PowerOff"), {false});
    if (off.type() != QDBusMessage::ReplyMessage)
        return Refused(QStringLiteral("PowerOff=") + ErrorText(off));
    return TPowerOffResult::Requested;
}
