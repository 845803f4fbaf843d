#pragma once

// The end-of-run shut-down request: an orderly power-off through
// systemd-logind. logind is asked first whether this user may power off
// without being asked for a password (CanPowerOff "yes"); only then is
// PowerOff called, non-interactively. Any other answer, or no logind, is a
// refusal: it leaves a line in the program log and nothing else happens.

#include <QDBusConnection>

enum class TPowerOffResult { Requested, Refused };

// Production passes QDBusConnection::systemBus().
TPowerOffResult RequestPowerOff(const QDBusConnection &bus);
