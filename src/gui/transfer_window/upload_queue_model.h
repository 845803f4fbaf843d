#pragma once

// The upload queue's columns over a TJobListModel: name, size, attempts,
// percent, rate, local path, remote path (the state shows as the row's
// picture, not as a column). Numbers are right-aligned; the column titles
// are set by the language texts.

#include <QSortFilterProxyModel>
#include <QStringList>

class TJobListModel;
struct TUploadJob;

class TUploadQueueModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum TColumn { ColumnName, ColumnSize, ColumnAttempts, ColumnPercent, ColumnRate, ColumnLocal, ColumnRemote, ColumnCount };

    explicit TUploadQueueModel(TJobListModel *jobs, QObject *parent = nullptr);

    TUploadJob *Job(const QModelIndex &index) const;
    QModelIndex IndexOf(const TUploadJob *job) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    TJobListModel *m_jobs;
    QStringList m_titles;
};
