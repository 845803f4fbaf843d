#pragma once

// A thin item model over a TJobList: one row per job, in list order, the
// list's own jobs. The list's notifications map one to one onto the
// model's (a batch's rows arrive as one range). Columns: caption, state,
// size, attempts, percent, rate, local path, remote path; raw values
// (formatting is the view's). The model must not outlive its list.

#include <QAbstractTableModel>

#include "sync/jobs/job.h"

class TJobListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn {
        ColumnCaption,
        ColumnState,
        ColumnSize,
        ColumnAttempts,
        ColumnPercent,
        ColumnRate,
        ColumnLocalPath,
        ColumnRemotePath,
        ColumnCount
    };
    enum TRole {
        KindRole = Qt::UserRole + 1, // TJobKind as int
        StateRole,                   // TJobState as int
        ValueRole,                   // a column's value as the job holds it (sizes, rates as numbers)
    };

    explicit TJobListModel(TJobList &jobs, QObject *parent = nullptr);

    TJobList &Jobs() const { return jobs_; }
    TUploadJob *Job(const QModelIndex &index) const; // O(1)

    int rowCount(const QModelIndex &parent = {}) const override;                        // O(1)
    int columnCount(const QModelIndex &parent = {}) const override;                     // O(1)
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override; // O(1)
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    TJobList &jobs_;
    TListenerToken listener_;
};
