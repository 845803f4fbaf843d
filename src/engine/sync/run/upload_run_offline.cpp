// Settling an unattended run before it connects: the site's commands run
// ahead, and a run whose saved state proves that nothing changed ends
// without a login.

#include "sync/run/upload_run.h"

#include <QFile>
#include <QFileInfo>

#include "platform/atomic_save.h"
#include "platform/program_paths.h"
#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"

bool TUploadRun::HasCommands() const
{
    return !m_site.commandlist.isEmpty() && !m_site.disablecommand;
}

TCommandContext TUploadRun::CommandContext() const
{
    TCommandContext context;
    context.WorkDir = ProgramDir();
    context.LocalDir = m_site.LocalPath();
    context.MirrorDir = m_site.MirrorLocalDir();
    context.ReportFile = m_site.RptFileName();
    context.Unattended = m_unattended;
    return context;
}

void TUploadRun::RunCommandsAhead()
{
    // Part of the unattended run: no message box for a failing command.
    m_unattended = true;
    m_stopRequested = false;
    if (!HasCommands() || m_commands.Running()) {
        m_commandsRanAhead = !m_commands.Running();
        if (m_commandsRanAhead)
            Emit(&TUploadRunEvents::OnCommandsRun);
        return;
    }
    m_commandsAhead = true;
    m_commands.RunCommands(m_site.commandlist, CommandContext(), m_report);
}

void TUploadRun::CommandsFinished()
{
    if (!m_commandsAhead) {
        StartNextJob();
        return;
    }
    m_commandsAhead = false;
    m_commandsRanAhead = true;
    Emit(&TUploadRunEvents::OnCommandsRun);
}

bool TUploadRun::SavedStateMaySettle() const
{
    // Unfinished jobs, a server directory only the login names, a server
    // tree the run would list: only the server can settle those.
    if (m_jobs.Count() > 0 || m_listUnreadable || !m_site.saveserverdir || m_site.RemotePath().isEmpty())
        return false;
    // Files no job can carry must be named by a run, which then is not
    // complete: a settled run would say nothing.
    if (!m_unsendable.isEmpty() || !CaseCollisions(m_localTree, m_site.filechange).empty())
        return false;
    const QString rdr = m_site.RdrFileName();
    return QFileInfo::exists(rdr) && RecordHeaderMatches(m_site.RemotePath(), rdr);
}

bool TUploadRun::SettleWithoutServer()
{
    if (!SavedStateMaySettle())
        return false;
    // The server tree, when needed, exactly as the run would take it after
    // login.
    const auto loadRemote = [this](TFileTree &remote) {
        return LoadDirRecord(remote, m_site.RdrFileName(), m_site) && !remote.IsEmpty();
    };
    if (LookForJobs(m_site, m_localTree, loadRemote) != TCompareLook::NoJobs)
        return false;
    // What the run leaves when its compare queues nothing: the local record
    // rewritten (a file that became older changes it without queueing a
    // job), the empty list, the log. Bytes already on disk are not written
    // again.
    const QString ldr = m_site.LdrFileName();
    const QByteArray record = DirRecordBytes(m_localTree, LocalRecordKind, m_site);
    QFile saved(ldr);
    const bool same = saved.open(QIODevice::ReadOnly) && saved.size() == record.size() && saved.readAll() == record;
    saved.close();
    if (!same && !SaveFileAtomically(ldr, record))
        FileError(ldr);
    m_compared = true;
    SaveJobList();
    CountPending();
    SaveLog();
    return true;
}
