#pragma once

// The unattended walk through the sites: which armed sites start, in which
// order, and when the walk stops.
//
// The main window's timer runs RunDueSites once a second and the
// automatic-upload action runs RunMarkedSites; siteward-cli due runs one of
// them once. For each site in list order the walk reads its schedule; a
// due site needs a connection first (which may mean dialling, so the answer
// comes back later through a callback); with one, the site is disarmed
// (autoupload written false) and handed to OpenSite; without one, the walk
// stops and the remaining sites are not looked at, so they stay armed.
// Nothing here waits: the walk goes on from the connection's answer.

#include <QString>
#include <QStringList>
#include <functional>

class TDueWalk;

struct TDueWalkHooks
{
    // Answers done(true) when the run may go on, done(false) to stop the
    // walk. May answer at once or later. Unset: always true.
    std::function<void(TDueWalk &, std::function<void(bool)> done)> ensureConnection;
    // Opens one site unattended, with its compare flag.
    std::function<void(TDueWalk &, const QString &siteName, bool compare)> openSite;
    // The walk is over (all sites looked at, or stopped); started lists the
    // sites handed to openSite, in order.
    std::function<void(TDueWalk &, const QStringList &started, bool stopped)> finished;
};

class TDueWalk
{
public:
    explicit TDueWalk(TDueWalkHooks hooks) : m_hooks(std::move(hooks)) {}

    // Starts the armed sites of siteNames whose begintime equals now
    // ("hh:nn", taken once by the caller before the walk).
    void RunDueSites(const QStringList &siteNames, const QString &now);
    // Starts every armed site of siteNames, whatever its time.
    void RunMarkedSites(const QStringList &siteNames);

    // A walk is waiting for a connection answer; a new walk is refused
    // until it ends (the timer is stopped for the length of one walk).
    bool Running() const { return m_running; }

private:
    void Start(const QStringList &siteNames, const QString &now, bool anyTime);
    void Next();
    void Connected(bool ok);
    void Finish(bool stopped);

    TDueWalkHooks m_hooks;
    QStringList m_sites;
    QString m_now;
    bool m_anyTime = false;
    int m_index = 0;
    bool m_running = false;
    bool m_waiting = false;    // a connection answer is outstanding
    bool m_inNext = false;     // Next() is on the stack: an answer given at once loops there
    bool m_answered = false;
    bool m_answer = false;
    bool m_compare = true;     // of the site waiting for its connection
    QStringList m_started;
};

// The decision of EnsureConnection before the dial window: go on at once
// when a dial-up connection is up or the settings use the local network;
// dial otherwise.
enum class TConnectionNeed { Proceed, Dial };
TConnectionNeed ConnectionNeed(int activeDialConnections, bool usedial);

// The current minute as RunDueSites compares it.
QString ScheduleMinute(int hour, int minute);
