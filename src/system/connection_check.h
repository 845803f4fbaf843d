#pragma once

// The scheduler's EnsureConnection: may an unattended run go on?
//   1. settings say local network (usedial off): yes, without a look at the
//      system bus;
//   2. no NetworkManager on the bus: no, with a line in the program log;
//   3. a dial-up connection is active: yes;
//   4. otherwise the dial process dials the configured entry: yes when it
//      connects, no when it gives up or is cancelled.
// The answer comes through done, at once or after the dial. The shell puts
// a window on the dial process through onDial; the command line prints its
// status.

#include "dial_process.h"
#include "dialup.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <vector>

class TConnectionCheck
{
public:
    // Production passes QDBusConnection::systemBus(); the bus is reached
    // only when dialling is configured.
    explicit TConnectionCheck(std::function<QDBusConnection()> bus);
    ~TConnectionCheck();

    // A dial process is about to start (before its first attempt).
    std::function<void(TDialProcess &)> onDial;
    // The redial timer of the next dial process (tests); none gives a QTimer.
    std::function<std::unique_ptr<TDialTimer>()> makeTimer;

    // Reads the global settings as they are on disk and answers done.
    void Ensure(std::function<void(bool)> done);
    // Why the last answer was no when no dial was tried (a string-table
    // text); empty otherwise.
    QString Refusal() const { return m_refusal; }

private:
    std::function<QDBusConnection()> m_bus;
    std::unique_ptr<TDialUp> m_dialUp;
    QString m_refusal;
    // Kept until this object goes: a process is never freed inside its own callback.
    std::vector<std::unique_ptr<TDialProcess>> m_dials;
};
