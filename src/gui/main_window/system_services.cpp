#include "main_window/system_services.h"

#include "connection_check.h"
#include "dial/dial_form.h"
#include "dialup.h"
#include "power_off.h"

#include <QDBusConnection>

TShellServices SystemShellServices()
{
    // Made on first use and kept for the program's life: a hang-up or a
    // dial outlives the call that started it.
    auto dialUp = std::make_shared<std::unique_ptr<TDialUp>>();
    auto reach = [dialUp]() -> TDialUp & {
        if (!*dialUp)
            *dialUp = std::make_unique<TDialUp>(QDBusConnection::systemBus());
        return **dialUp;
    };
    auto check = std::make_shared<TConnectionCheck>([] { return QDBusConnection::systemBus(); });
    // Each dial shows the dial window while it runs.
    check->onDial = [](TDialProcess &dial) {
        auto *form = new TDialForm;
        form->Attach(dial);
        form->show();
    };

    TShellServices s;
    s.dialEntries = [reach](QString *error) {
        const TDialEntries entries = reach().Entries();
        if (error)
            *error = entries.error;
        return entries.names;
    };
    s.activeDialConnections = [reach] { return reach().ActiveConnectionCount(); };
    s.dial = [check](QWidget *, std::function<void(bool)> done) { check->Ensure(std::move(done)); };
    s.hangUpAll = [reach] { reach().HangUpAll(); };
    s.powerOff = [] { RequestPowerOff(QDBusConnection::systemBus()); };
    return s;
}
