#pragma once

#include <functional>

// Runs the event loop until done() holds or timeoutMs passes; returns done().
// Tests may spin nested loops like this; the engine never does.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs the event loop for ms milliseconds.
void spinFor(int ms);
