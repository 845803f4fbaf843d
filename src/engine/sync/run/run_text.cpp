/*
 * Turns the run's phases and pending counts into status-panel texts from the string table, and a
 * job's percent into its column text.
 */
#include "sync/run/run_text.h"

#include "lang/string_table.h"

QString RunPhaseText(TRunPhase phase)
{
    switch (phase) {
    case TRunPhase::Connecting:
        return Str(STR_CONNECTING);
    case TRunPhase::ListingServer:
        return Str(STR_GETHOSTDIR);
    case TRunPhase::Ready:
        return Str(STR_READY);
    case TRunPhase::ServerListed:
        return Str(STR_READHOSTDIR);
    case TRunPhase::Transferring:
        return Str(STR_BEGINTRANSFER);
    case TRunPhase::TransferDone:
        return Str(STR_TransferDone);
    case TRunPhase::Aborting:
        return Str(STR_USER_ABORT);
    case TRunPhase::Disconnecting:
        return Str(STR_DISCONNECTING);
    case TRunPhase::Disconnected:
        return Str(STR_DISCONNECT);
    }
    // Reached only for a value outside the listed phases, which gives an empty panel text.
    return QString();
}

QString PendingText(const TPendingCount &pending)
{
    // No pending files gives an empty text, whatever Bytes holds.
    if (pending.Files == 0)
        return QString();
    // The size argument is Bytes divided by 1024: 2048 pending bytes show as 2.
    return StrFormat(STR_FILESNEEDUPLOAD,
                     {QString::number(pending.Files), QString::number(pending.Bytes / 1024)});
}

QString PercentText(int percent)
{
    return QString::number(percent) + u'%';
}
