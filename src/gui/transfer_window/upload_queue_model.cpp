/*
 * Presents the run's job list to the queue view as a proxy model. It hides the state column,
 * right-aligns the numeric columns, and gives the name column a picture built from the job's kind
 * and state. Column titles come from its own list, which setHeaderData can replace. Row lookups
 * map through the proxy to the TJobListModel.
 */
#include "transfer_window/upload_queue_model.h"

#include "transfer_window/node_pictures.h"

#include "sync/jobs/job.h"
#include "sync/models/job_list_model.h"

// The seven built-in titles follow TColumn order, so a title's index is its proxy column.
TUploadQueueModel::TUploadQueueModel(TJobListModel *jobs, QObject *parent)
    : QSortFilterProxyModel(parent), m_jobs(jobs)
{
    // Built-in titles; the language texts replace all but the percent.
    m_titles = {QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("次数"), QStringLiteral("%"),
                QStringLiteral("速率"), QStringLiteral("本地路径"), QStringLiteral("服务器路径")};
    setSourceModel(jobs);
}

TUploadJob *TUploadQueueModel::Job(const QModelIndex &index) const
{
    return m_jobs->Job(mapToSource(index));
}

QModelIndex TUploadQueueModel::IndexOf(const TUploadJob *job) const
{
    // A job not in the list has row -1 and gives an invalid index. Otherwise the result is the
    // caption cell of its row, mapped into the proxy.
    const int row = m_jobs->Jobs().IndexOf(job);
    return row < 0 ? QModelIndex() : mapFromSource(m_jobs->index(row, TJobListModel::ColumnCaption));
}

bool TUploadQueueModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    // With ColumnState removed, TColumn numbers the proxy columns that remain.
    return sourceColumn != TJobListModel::ColumnState;
}

QVariant TUploadQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case ColumnSize:
        case ColumnAttempts:
        case ColumnPercent:
        case ColumnRate:
            // Size, attempts, percent and rate are numbers and align right; every other column
            // aligns left.
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    if (role == Qt::DecorationRole && index.column() == ColumnName) {
        // The name cell carries the state as its picture, since the state column itself is hidden.
        if (const TUploadJob *job = Job(index))
            return JobIcon(job->Kind, job->State);
        return {};
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant TUploadQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Horizontal display titles come from m_titles; sections past the list fall through to the
    // base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    // Header alignment matches the cells: ColumnSize through ColumnRate are right-aligned.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section >= ColumnSize
        && section <= ColumnRate)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool TUploadQueueModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // A new title is accepted only for a horizontal section within the title list, in the edit or
    // display role. Anything else returns false and changes nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_titles[section] = value.toString();
    // Attached views learn from this signal that the section's title changed.
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}
