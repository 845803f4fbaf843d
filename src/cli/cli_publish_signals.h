#pragma once

// Ctrl+C and SIGTERM for the commands that talk to a server.
//
// A signal handler may do next to nothing, so it only writes the signal's
// number into a pipe; a QSocketNotifier on the pipe's other end turns it into
// an ordinary call on the event loop, where the run can be aborted properly.
// While a TCliSignalWatch exists, SIGINT and SIGTERM go to it and SIGPIPE is
// ignored; its destructor puts the previous handlers back.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class TCliSignalWatch
{
public:
    // onSignal runs on the event loop, once per signal received.
    explicit TCliSignalWatch(std::function<void(int signalNumber)> onSignal);
    ~TCliSignalWatch();
    TCliSignalWatch(const TCliSignalWatch &) = delete;
    TCliSignalWatch &operator=(const TCliSignalWatch &) = delete;

    bool Ok() const { return m_ok; }

private:
    void Drain();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_ok = false;
};
