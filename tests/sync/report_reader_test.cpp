/*
 * Checks the report reader against the writer's format. SplitReportLine reads the leading status
 * number and cuts the rest at commas into six fields, and ReportLineShown filters by status.
 * ParseReport applies both to a whole text and notes unreadable lines, and ReadReport does the
 * same for a file. TReportModel presents the parsed rows as a table. One test writes with the
 * writer and reads the result back.
 */
#include "lang/string_table.h"
#include "support/qt_printers.h"
#include "sync/models/report_model.h"
#include "sync/report/report.h"
#include "sync/report/report_reader.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fields are QStringViews, so they are copied into owned strings for QStringList comparison.
QStringList Fields(const TReportLineFields &f)
{
    QStringList out;
    for (QStringView v : f.Fields)
        out << v.toString();
    return out;
}

TEST(SplitReportLine, CutsSevenFieldsAtCommas)
{
    struct Case {
        const char *line;
        bool ok;
        int status;
        QStringList fields;
    };
    // The status must be a whole integer with an optional sign, no blanks, and small enough for
    // int; otherwise the line is rejected, as with 99999999999.
    const Case cases[] = {
        // As the writer leaves it: seven fields and a trailing comma.
        {"1,上传文件,2003/05/01 10:22:31,2003/05/01 10:22:35,C:\\web\\index.htm,/www/index.htm,226 Transfer complete.,",
         true, 1,
         {"上传文件", "2003/05/01 10:22:31", "2003/05/01 10:22:35", "C:\\web\\index.htm", "/www/index.htm",
          "226 Transfer complete."}},
        // A failed command: empty server and response fields.
        {"0,执行命令,a,b,make site,,,", true, 0, {"执行命令", "a", "b", "make site", "", ""}},
        // Blanks after a comma belong to no field; blanks before one stay.
        {"1,  op ,  s", true, 1, {"op ", "s", "", "", "", ""}},
        // A comma inside a reply shifts the rest; the last field is cut too.
        {"1,put,s,e,l,r,227 Entering (1,2,3)", true, 1, {"put", "s", "e", "l", "r", "227 Entering (1"}},
        // Fewer fields: the last one is the rest, the others empty.
        {"0,del", true, 0, {"del", "", "", "", "", ""}},
        {"-3,x", true, -3, {"x", "", "", "", "", ""}},
        {"+2,x", true, 2, {"x", "", "", "", "", ""}},
        {"x,put,s", false, 0, {}},
        {"1 ,put", false, 0, {}},
        {"1.0,put", false, 0, {}},
        {",put", false, 0, {}},
        {"99999999999,put", false, 0, {}},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        TReportLineFields f;
        // ASSERT stops at a row whose accept or reject outcome is wrong, since its fields would
        // mean nothing.
        ASSERT_EQ(SplitReportLine(line, &f), c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(f.Status, c.status) << c.line;
        EXPECT_EQ(Fields(f), c.fields) << c.line;
    }
}

TEST(ReportLineShown, EachFilterHidesTheOtherStatus)
{
    struct Case {
        int filter;
        bool success, failure, other;
    };
    // Status 1 counts as a success and 0 as a failure; any other status, here 7, shows under every
    // filter.
    const Case cases[] = {
        {ReportShowSuccesses, true, false, true},
        {ReportShowFailures, false, true, true},
        {ReportShowAll, true, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReportLineShown(1, c.filter), c.success) << c.filter;
        EXPECT_EQ(ReportLineShown(0, c.filter), c.failure) << c.filter;
        EXPECT_EQ(ReportLineShown(7, c.filter), c.other) << c.filter;
    }
}

TEST(ParseReport, TrimsSkipsBlankLinesAndNamesUnreadableOnes)
{
    // Lines are counted from 1, blank ones included. "garbage line" (3) and ",,," (6) are
    // unreadable and are listed, while blank and whitespace-only lines are skipped silently. Outer
    // blanks are trimmed, and a bare LF also ends a line.
    const QString text = QStringLiteral("  1,put,s1,e1,a,/a,226 ok,\r\n"
                                        "\r\n"
                                        "garbage line\r\n"
                                        "\t0,del,s2,e2,b,/b,550 no,  \r\n"
                                        "   \r\n"
                                        ",,,\n"
                                        "1,mkd,s3,e3,c,/c,257 made,");
    const TReportContents all = ParseReport(text, ReportShowAll);
    ASSERT_EQ(all.Rows.size(), 3u);
    EXPECT_EQ(all.SkippedLines, (QList<int>{3, 6}));
    EXPECT_EQ(all.Field(all.Rows[0], ReportFieldOperation), u"put");
    EXPECT_EQ(all.Field(all.Rows[1], ReportFieldResponse), u"550 no");
    EXPECT_EQ(all.Field(all.Rows[2], ReportFieldResponse), u"257 made");
    EXPECT_EQ(all.Rows[1].Status, 0);

    // Filtering happens after parsing: showing failures keeps only the status-0 row.
    const TReportContents failures = ParseReport(text, ReportShowFailures);
    ASSERT_EQ(failures.Rows.size(), 1u);
    EXPECT_EQ(failures.Field(failures.Rows[0], ReportFieldLocal), u"b");
    EXPECT_EQ(ParseReport(text, ReportShowSuccesses).Rows.size(), 2u);
}

TEST(ReadReport, ReadsWhatTheWriterWrites)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("site.rpt");
    TReportInfo ok, failed;
    // The local and server items contain commas, which the writer does not escape.
    BeginReportEntry(ok, file, "/home/me/web/a,b.htm", ReportUpload, "/www/a,b.htm");
    EndReportEntry(ok, "226 Transfer complete.", 1);
    BeginReportEntry(failed, file, "make", ReportCommand, "");
    EndReportEntry(failed, "", 0);
    CloseReportFile();

    const TReportContents c = ReadReport(file, ReportShowAll);
    EXPECT_TRUE(c.Exists);
    ASSERT_EQ(c.Rows.size(), 2u);
    EXPECT_TRUE(c.SkippedLines.isEmpty());
    EXPECT_EQ(c.Field(c.Rows[0], ReportFieldOperation), OperationName(ReportUpload));
    EXPECT_EQ(c.Field(c.Rows[0], ReportFieldStart), ok.StartTime);
    // The comma inside the path shifts the fields, as the format has it.
    EXPECT_EQ(c.Field(c.Rows[0], ReportFieldLocal), u"/home/me/web/a");
    EXPECT_EQ(c.Field(c.Rows[1], ReportFieldLocal), u"make");
    EXPECT_EQ(c.Field(c.Rows[1], ReportFieldServer), u"");

    const TReportContents missing = ReadReport(dir.filePath("none.rpt"), ReportShowAll);
    EXPECT_FALSE(missing.Exists);
    EXPECT_TRUE(missing.Rows.empty());
    // An empty path yields no rows.
    EXPECT_TRUE(ReadReport(QString(), ReportShowAll).Rows.empty());
}

TEST(SkippedLinesText, NamesTheLinesUpToTen)
{
    EXPECT_EQ(SkippedLinesText({}), QString());
    EXPECT_TRUE(SkippedLinesText({7}).contains(u"7"));
    // Twelve numbers, 100 to 1200: up to 1000 are named, 1100 and later are left out, and "..."
    // marks the rest.
    QList<int> many;
    for (int i = 1; i <= 12; ++i)
        many << i * 100;
    const QString text = SkippedLinesText(many);
    EXPECT_TRUE(text.contains(u"1000")) << text.toStdString();
    EXPECT_FALSE(text.contains(u"1100")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"...")) << text.toStdString();
}

TEST(TReportModel, ServesRowsHeadersAndStatus)
{
    TReportModel model;
    // Fatal mode makes the tester abort on the first model rule broken by any change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), ReportFieldCount);
    EXPECT_EQ(model.rowCount(), 0);

    model.SetContents(ParseReport(QStringLiteral("1,put,s,e,l,r,226,\n0,del,s,e,l2,r2,550,\n"),
                                  ReportShowAll));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, ReportFieldLocal).data().toString(), u"l2");
    EXPECT_EQ(model.index(0, ReportFieldResponse).data().toString(), u"226");
    // StatusRole carries each row's parsed status, 0 or 1 here.
    EXPECT_EQ(model.index(1, 0).data(TReportModel::StatusRole).toInt(), 0);
    EXPECT_EQ(model.index(0, 0).data(TReportModel::StatusRole).toInt(), 1);

    EXPECT_TRUE(model.setHeaderData(5, Qt::Horizontal, QStringLiteral("Response")));
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), u"Response");
    // Column 6 lies outside the model's columns, so its header is refused.
    EXPECT_FALSE(model.setHeaderData(6, Qt::Horizontal, QStringLiteral("x")));

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    // Clear drops the rows but keeps header text that was set earlier.
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), u"Response");
}

} // namespace
