/*
 * Tests the table that holds one row of text cells per listed entry. Add appends a row; Cell and
 * SetCell read and write one cell by row and column; ClearColumn blanks a single column in every
 * row; Clear removes all rows. Indices outside the table must neither crash nor change the row
 * count.
 */
#include "ftp/ftp_file_info_list.h"

#include <gtest/gtest.h>

namespace {

// Row 0 is given all five values, and row 1 is given only four, so the tests can check that the
// omitted description stays empty.
TMFtpFileInfoList TwoRows()
{
    TMFtpFileInfoList list;
    list.Add(QStringLiteral("drwxr-xr-x"), QStringLiteral("1998/01/05 12:00"), QStringLiteral("512"),
             QString(), QStringLiteral("sources"));
    list.Add(QStringLiteral("lrwxrwxrwx"), QStringLiteral("2003/03/03 12:00"), QStringLiteral("10"),
             QStringLiteral("-> notes.txt"));
    return list;
}

TEST(ListingFileInfoList, AddFillsEveryColumnOfOneRow)
{
    const TMFtpFileInfoList list = TwoRows();
    ASSERT_EQ(list.Count(), 2);
    // Add sets no spare column, so reading it gives an empty string.
    EXPECT_EQ(list.Cell(0, ficSpare), QString());
    EXPECT_EQ(list.Cell(0, ficAttributes), QStringLiteral("drwxr-xr-x"));
    EXPECT_EQ(list.Cell(0, ficDate), QStringLiteral("1998/01/05 12:00"));
    EXPECT_EQ(list.Cell(0, ficSize), QStringLiteral("512"));
    EXPECT_EQ(list.Cell(0, ficLink), QString());
    EXPECT_EQ(list.Cell(0, ficDescription), QStringLiteral("sources"));
    EXPECT_EQ(list.Cell(1, ficLink), QStringLiteral("-> notes.txt"));
    EXPECT_EQ(list.Cell(1, ficDescription), QString());
}

TEST(ListingFileInfoList, SetCellAndClearColumn)
{
    TMFtpFileInfoList list = TwoRows();
    list.SetCell(1, ficDescription, QStringLiteral("read me"));
    // Writing the spare column shows that SetCell also fills cells that Add leaves empty.
    list.SetCell(0, ficSpare, QStringLiteral("mark"));
    EXPECT_EQ(list.Cell(1, ficDescription), QStringLiteral("read me"));
    EXPECT_EQ(list.Cell(0, ficSpare), QStringLiteral("mark"));

    // Only the description cells of both rows become empty, and the row count stays at 2.
    list.ClearColumn(ficDescription);
    EXPECT_EQ(list.Cell(0, ficDescription), QString());
    EXPECT_EQ(list.Cell(1, ficDescription), QString());
    EXPECT_EQ(list.Cell(0, ficSize), QStringLiteral("512")); // other columns untouched
    EXPECT_EQ(list.Count(), 2);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListingFileInfoList, OutOfRangeIsHarmless)
{
    TMFtpFileInfoList list = TwoRows();
    // Every row here lies outside the two rows, so each read must give an empty string and each
    // write must be ignored, whatever the column.
    for (int row : {-1, 2, 1000}) {
        for (int column : {-2, 0, 5}) {
            EXPECT_EQ(list.Cell(row, column), QString());
            list.SetCell(row, column, QStringLiteral("x"));
        }
    }
    // These use a valid row with a column beyond either end. The checks that follow only confirm
    // the row count and row 0's attributes.
    list.SetCell(0, 5, QStringLiteral("x"));
    list.SetCell(0, -2, QStringLiteral("x"));
    list.ClearColumn(7);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Cell(0, ficAttributes), QStringLiteral("drwxr-xr-x"));
}

} // namespace
