/*
 * Implements Ensure, which decides from the global settings on disk whether an unattended run may
 * go on, dialling first if needed. The TDialUp object is built lazily from the bus factory on the
 * first check that needs it. Each dial gets its own TDialProcess, whose onFinished answers done.
 */
#include "connection_check.h"

#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "schedule/due_walk.h"
#include "settings/site_info.h"
#include "sync/report/report.h"

TConnectionCheck::TConnectionCheck(std::function<QDBusConnection()> bus) : m_bus(std::move(bus)) {}

TConnectionCheck::~TConnectionCheck() = default;

void TConnectionCheck::Ensure(std::function<void(bool)> done)
{
    // Cleared on every call, so Refusal describes only this check.
    m_refusal.clear();
    TSiteInfo settings;
    settings.LoadCommon();
    if (!settings.usedial) {
        done(true);
        return;
    }
    // The bus factory is called at most once, and only when dialling is on.
    if (!m_dialUp)
        m_dialUp = std::make_unique<TDialUp>(m_bus());
    if (!m_dialUp->Available()) {
        TReportInfo line;
        // The refusal becomes one failed entry in the program log, and the report file is closed
        // after it.
        BeginReportEntry(line, LogFile(), Str(STR_NODIALSERVICE), ReportCommand, QString());
        EndReportEntry(line, Str(STR_NONETWORKMANAGER), 0);
        CloseReportFile();
        m_refusal = Str(STR_NONETWORKMANAGER);
        done(false);
        return;
    }
    // ConnectionNeed weighs the active connection count against usedial; Proceed skips dialling.
    if (ConnectionNeed(m_dialUp->ActiveConnectionCount(), settings.usedial) == TConnectionNeed::Proceed) {
        done(true);
        return;
    }
    // Each dial appends a new process, and finished ones are not removed, so the vector grows by
    // one per dial.
    m_dials.push_back(std::make_unique<TDialProcess>(*m_dialUp, makeTimer ? makeTimer() : nullptr));
    TDialProcess &dial = *m_dials.back();
    dial.onFinished = [done](TDialProcess &, TDialProcess::TResult result) {
        done(result == TDialProcess::TResult::Ok);
    };
    // onDial runs before Start, so a window can attach onStatus before the first status arrives.
    if (onDial)
        onDial(dial);
    dial.Start(TDialSettings::FromGlobals(settings));
}
