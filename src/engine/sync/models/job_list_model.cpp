/*
 * Shows a TJobList as a flat table with one row per job. The constructor forwards each list event
 * with the invalid parent, since no row has children. The token in listener_ keeps that
 * subscription. Job maps a row to the list's job. data serves display values, the raw numbers
 * through ValueRole, and kind and state through their roles.
 */
#include "sync/models/job_list_model.h"

#include "sync/run/run_text.h"
#include "sync/run/upload_run_rules.h"

TJobListModel::TJobListModel(TJobList &jobs, QObject *parent)
    : QAbstractTableModel(parent), jobs_(jobs)
{
    TJobListEvents events;
    events.AboutToInsert = [this](TJobList &, int first, int last) { beginInsertRows({}, first, last); };
    events.Inserted = [this](TJobList &, int, int) { endInsertRows(); };
    events.AboutToRemove = [this](TJobList &, int first, int last) { beginRemoveRows({}, first, last); };
    events.Removed = [this](TJobList &, int, int) { endRemoveRows(); };
    events.Changed = [this](TJobList &, int first, int last, unsigned) {
        // Each column of the changed rows is refreshed; the field mask is not used.
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
    };
    events.AboutToReset = [this](TJobList &) { beginResetModel(); };
    events.Reset = [this](TJobList &) { endResetModel(); };
    listener_ = jobs_.Listen(std::move(events));
}

TUploadJob *TJobListModel::Job(const QModelIndex &index) const
{
    // The row is checked against Count, so an index left over from before a removal yields nullptr
    // instead of reading past the list.
    if (!index.isValid() || index.row() >= jobs_.Count())
        return nullptr;
    return jobs_.At(index.row());
}

int TJobListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : jobs_.Count();
}

int TJobListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TJobListModel::data(const QModelIndex &index, int role) const
{
    const TUploadJob *job = Job(index);
    if (!job)
        return {};
    if (role == KindRole)
        return static_cast<int>(job->Kind);
    if (role == StateRole)
        return static_cast<int>(job->State);
    // ValueRole gives numbers only for size, attempts, percent and rate. Any other column falls
    // through to its display value; for example, ValueRole on the caption column returns the
    // caption.
    if (role == ValueRole) {
        switch (index.column()) {
        case ColumnSize:
            return job->Size;
        case ColumnAttempts:
            return job->Attempts;
        case ColumnPercent:
            return job->Percent;
        case ColumnRate:
            return job->Rate;
        default:
            break;
        }
        role = Qt::DisplayRole;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColumnCaption:
        return job->Caption;
    case ColumnState:
        // The state column shows the state as its int; turning it into text is left to the view.
        return static_cast<int>(job->State);
    case ColumnSize:
        return QString::number(job->Size);
    case ColumnAttempts:
        return QString::number(job->Attempts);
    case ColumnPercent:
        return PercentText(job->Percent);
    case ColumnRate:
        return RateText(job->Rate);
    case ColumnLocalPath:
        return job->LocalPath();
    case ColumnRemotePath:
        return job->RemotePath();
    }
    return {};
}

QVariant TJobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const names[ColumnCount] = {"Name",    "State", "Size",  "Attempts",
                                                    "Percent", "Rate",  "Local", "Remote"};
    // A section outside the eight columns gets an empty title.
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QString();
}
