/*
 * Walks a list of site names one at a time, with m_index as the cursor and m_waiting pausing the
 * walk while a connection answer is outstanding. Next skips sites that are not due and calls
 * ensureConnection for the first due one. Connected disarms and opens the site on success, then
 * resumes the walk or stops it. The answer may come during the hook call or later, so m_inNext
 * decides whether Connected leaves the answer for Next's loop or carries on itself; an immediate
 * answer thus does not recurse. Finish reports the sites that were started.
 */
#include "schedule/due_walk.h"

#include "settings/site_info.h"

void TDueWalk::RunDueSites(const QStringList &siteNames, const QString &now) { Start(siteNames, now, false); }

void TDueWalk::RunMarkedSites(const QStringList &siteNames) { Start(siteNames, QString(), true); }

void TDueWalk::Start(const QStringList &siteNames, const QString &now, bool anyTime)
{
    // A start while a walk runs is ignored.
    if (m_running)
        return;
    m_running = true;
    m_sites = siteNames;
    m_now = now;
    m_anyTime = anyTime;
    m_index = 0;
    m_started.clear();
    Next();
}

void TDueWalk::Next()
{
    m_inNext = true;
    while (m_running && !m_waiting && m_index < m_sites.size()) {
        // A fresh record for every decision: the settings as they are on disk.
        TSiteInfo site;
        site.LoadSchedule(m_sites[m_index]);
        // The comparison is exact text, so a begintime of "09:05" is due only when now is "09:05".
        const bool due = site.autoupload && (m_anyTime || site.begintime == m_now);
        if (!due) {
            ++m_index;
            continue;
        }
        m_compare = site.compare;
        m_waiting = true;
        m_answered = false;
        if (m_hooks.ensureConnection)
            m_hooks.ensureConnection(*this, [this](bool ok) { Connected(ok); });
        else
            Connected(true);
        if (m_waiting && m_answered) {
            // Answered inside the call: carry on here instead of recursing.
            m_waiting = false;
            // A refusal stops the walk with m_index still on the refused site, which stays armed
            // like those after it.
            if (!m_answer) {
                m_inNext = false;
                Finish(true);
                return;
            }
        }
    }
    m_inNext = false;
    // Reached when the list is used up, not when a late answer is still awaited.
    if (m_running && !m_waiting && m_index >= m_sites.size())
        Finish(false);
}

void TDueWalk::Connected(bool ok)
{
    // Answers that come after the walk ended, or when none is awaited, are dropped.
    if (!m_running || !m_waiting)
        return;
    const QString name = m_sites[m_index];
    if (ok) {
        TSiteInfo site;
        // Reloaded from disk before autoupload is written false, so the other schedule fields are
        // saved as they stand there.
        site.LoadSchedule(name);
        site.autoupload = false;
        site.SaveSchedule();
        ++m_index;
        m_started << name;
        if (m_hooks.openSite)
            m_hooks.openSite(*this, name, m_compare);
    }
    if (m_inNext) {
        m_answered = true;
        m_answer = ok;
        return;
    }
    m_waiting = false;
    if (!ok) {
        Finish(true);
        return;
    }
    Next();
}

void TDueWalk::Finish(bool stopped)
{
    m_running = false;
    m_waiting = false;
    // Copied before the hook runs, because the hook may start a new walk, which clears m_started.
    const QStringList started = m_started;
    if (m_hooks.finished)
        m_hooks.finished(*this, started, stopped);
}

TConnectionNeed ConnectionNeed(int activeDialConnections, bool usedial)
{
    if (activeDialConnections > 0 || !usedial)
        return TConnectionNeed::Proceed;
    return TConnectionNeed::Dial;
}

QString ScheduleMinute(int hour, int minute)
{
    // Zero-padded, e.g. hour 9 and minute 5 give "09:05".
    return QString::asprintf("%.2d:%.2d", hour, minute);
}
