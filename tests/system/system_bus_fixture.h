#pragma once

// NetworkManager and logind played by python3-dbusmock on a private bus that
// the test program starts once (never the machine's own system bus): the
// NetworkManager mock is nm_dialup.py beside this file. The program's
// DBUS_SYSTEM_BUS_ADDRESS names the private bus, so QDBusConnection::
// systemBus() and the siteward-cli processes the tests start reach the mocks
// too. A second private bus with no services stands for a machine without
// NetworkManager or logind.
//
// Each test starts from fresh mocks (the mocks' Reset) and an empty program
// log.

#include "nm_bus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class TDialTimer;

// The private buses; started before the first test, stopped after the last.
struct TMockBuses
{
    QString address;      // NetworkManager and logind mocks
    QString emptyAddress; // no services at all
    QString error;        // why they could not be started
};
const TMockBuses &MockBuses();

// One step of a scripted activation (see nm_dialup.py).
struct TMockStep
{
    QString kind; // "active", "device" or "vpn"
    uint state;
    uint reason;
};

class SystemBusTest : public testing::Test
{
protected:
    void SetUp() override;

    static QDBusConnection Bus();      // the bus with the mocks
    static QDBusConnection EmptyBus(); // the bus without services

    // The NetworkManager mock's control object (org.freedesktop.DBus.Mock).
    static QDBusMessage NmMock(const QString &method, const QVariantList &args = {});
    static QDBusMessage LogindMock(const QString &method, const QVariantList &args = {});

    // Adds a profile; returns its path. extra adds settings beside "connection".
    static QString AddProfile(const QString &id, const QString &type, const QString &uuid,
                              const TNmSettings &extra = {});
    // The GSM modem gsm and cdma dials use.
    static QString AddModem();
    // What activating the profile goes through: (kind, state, reason) steps.
    static void Script(const QString &uuid, const std::vector<TMockStep> &steps);
    // Activates a profile as another program would; returns the active path.
    static QString Activate(const QString &profile, const QString &device = QStringLiteral("/"));

    // Names ("Id") of the active connections.
    static QStringList ActiveIds();
    // The mock's record of calls to method: each call's arguments.
    static QList<QVariantList> NmCalls(const QString &method);
    static QList<QVariantList> LogindCalls(const QString &method);

    // Lines of the program log.
    static QStringList ProgramLog();
};

// A redial timer the test fires by hand.
struct TFakeTimerState
{
    bool active = false;
    int ms = 0;
    int starts = 0;
    std::function<void()> fire;
    // Fires a running timer; false when it was not running.
    bool Fire();
};
std::unique_ptr<TDialTimer> MakeFakeTimer(std::shared_ptr<TFakeTimerState> state);
