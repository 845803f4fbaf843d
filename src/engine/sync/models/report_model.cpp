/*
 * Puts a loaded report's rows in a table. Load, SetContents and Clear all replace m_contents
 * inside a model reset. data reads each cell from the contents for its row. Header titles live in
 * m_headers and can be changed through setHeaderData.
 */
#include "sync/models/report_model.h"

TReportModel::TReportModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers(ReportFieldCount)
{
}

void TReportModel::Load(const QString &path, int filter)
{
    SetContents(ReadReport(path, filter));
}

void TReportModel::SetContents(TReportContents contents)
{
    beginResetModel();
    m_contents = std::move(contents);
    endResetModel();
}

void TReportModel::Clear()
{
    SetContents({});
}

int TReportModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_contents.Rows.size());
}

int TReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ReportFieldCount;
}

QVariant TReportModel::data(const QModelIndex &index, int role) const
{
    // Only a valid top-level index gets through, so Rows is never indexed out of range or for a
    // child.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TReportRow &row = m_contents.Rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell, so a cut-off field can still be read in full.
        return m_contents.Field(row, index.column()).toString();
    case StatusRole:
        return row.Status;
    default:
        return {};
    }
}

QVariant TReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ReportFieldCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_headers[section];
    return {};
}

bool TReportModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                 int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ReportFieldCount
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}
