#pragma once

// Details of the entries of one listing, kept parallel to a name list:
// row i here describes name i there. Columns are addressed by number so
// callers can walk them in a loop (the cache writes columns 0 to 4 in order).

#include <QList>
#include <QString>

#include <array>

enum TMFtpInfoColumn {
    ficSpare = -1,       // free text, empty when a row is added
    ficAttributes = 0,   // first field of the line, e.g. "drwxr-xr-x"
    ficDate = 1,         // date and time text
    ficSize = 2,         // size text
    ficLink = 3,         // from "->" to the end of the line, or empty
    ficDescription = 4,  // filled from an index file
};

class TMFtpFileInfoList
{
public:
    static constexpr int FirstColumn = ficSpare;
    static constexpr int LastColumn = ficDescription;

    void Add(const QString &attributes, const QString &date, const QString &size,
             const QString &link, const QString &description = QString());

    // Out-of-range rows or columns read as empty and ignore writes.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);

    int Count() const { return int(m_rows.size()); }
    void Clear() { m_rows.clear(); }
    void ClearColumn(int column);

private:
    using Row = std::array<QString, LastColumn - FirstColumn + 1>;
    QList<Row> m_rows;
};
