#pragma once

// The shell's services on this machine: NetworkManager for the dial-up
// connections and systemd-logind for the power-off, on the system bus.

#include "main_window/main_window.h"

TShellServices SystemShellServices();
