#pragma once

// A table over a loaded transfer report: one row per kept line, columns
// operation, start time, end time, local, server, response. The rows point
// into the report's text (TReportContents), so a view of a large report
// costs only the cells it paints. The header titles are the model's own
// and can be set, so a window's language texts reach them.

#include "sync/report/report_reader.h"

#include <QAbstractTableModel>
#include <QStringList>

class TReportModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TRole {
        StatusRole = Qt::UserRole + 1, // the line's status (its image index)
    };

    explicit TReportModel(QObject *parent = nullptr);

    // Replaces the rows by a report read from path under filter.
    void Load(const QString &path, int filter);
    // Replaces the rows by contents already read.
    void SetContents(TReportContents contents);
    void Clear();
    const TReportContents &Contents() const { return m_contents; }

    int rowCount(const QModelIndex &parent = {}) const override;                        // O(1)
    int columnCount(const QModelIndex &parent = {}) const override;                     // O(1)
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override; // O(field)
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

private:
    TReportContents m_contents;
    QStringList m_headers;
};
