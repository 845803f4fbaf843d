/*
 * Keeps one fixed array of six strings per row and maps column numbers -1 to 4 onto array slots 0
 * to 5. Cell, SetCell and ClearColumn check the column range first.
 */
#include "ftp/ftp_file_info_list.h"

namespace {

bool ColumnInRange(int column)
{
    return column >= TMFtpFileInfoList::FirstColumn && column <= TMFtpFileInfoList::LastColumn;
}

int Slot(int column)
{
    // ficSpare (-1) goes to slot 0 and ficDescription (4) to slot 5.
    return column - TMFtpFileInfoList::FirstColumn;
}

} // namespace

void TMFtpFileInfoList::Add(const QString &attributes, const QString &date, const QString &size,
                            const QString &link, const QString &description)
{
    // The spare slot is left empty here.
    Row row;
    row[Slot(ficAttributes)] = attributes;
    row[Slot(ficDate)] = date;
    row[Slot(ficSize)] = size;
    row[Slot(ficLink)] = link;
    row[Slot(ficDescription)] = description;
    m_rows.append(row);
}

QString TMFtpFileInfoList::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || !ColumnInRange(column))
        return QString();
    return m_rows.at(row)[Slot(column)];
}

void TMFtpFileInfoList::SetCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || !ColumnInRange(column))
        return;
    m_rows[row][Slot(column)] = text;
}

void TMFtpFileInfoList::ClearColumn(int column)
{
    if (!ColumnInRange(column))
        return;
    for (Row &row : m_rows)
        row[Slot(column)].clear();
}
