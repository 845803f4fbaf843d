#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lang/string_table.h"
#include "sync/report/report.h"

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QRegularExpression TimeText(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$"));

TEST(OperationName, NamesEachKindFromTheStringTable)
{
    const struct { int kind; StrId key; } table[] = {
        {1, STR_MKD}, {2, STR_RMD}, {3, STR_PUT}, {4, STR_DEL}, {5, STR_CMD},
    };
    for (const auto &row : table)
        EXPECT_EQ(OperationName(row.kind), Str(row.key)) << row.kind;
    EXPECT_EQ(OperationName(3), QStringLiteral("上传文件"));
    for (int kind : {0, 6, -1, 99})
        EXPECT_TRUE(OperationName(kind).isEmpty()) << kind;
}

TEST(ReportLine, HasSevenFieldsAndATrailingComma)
{
    TReportInfo record;
    record.Result = 1;
    record.Kind = ReportUpload;
    record.StartTime = QStringLiteral("2003/05/01 10:22:31");
    record.EndTime = QStringLiteral("2003/05/01 10:22:35");
    record.LocalItem = QStringLiteral("/web/index.htm");
    record.ServerItem = QStringLiteral("/www/index.htm");
    record.Response = QStringLiteral("226 Transfer complete.");
    EXPECT_EQ(ReportLine(record),
              QStringLiteral("1,上传文件,2003/05/01 10:22:31,2003/05/01 10:22:35,/web/index.htm,"
                             "/www/index.htm,226 Transfer complete.,"));
}

TEST(ReportLine, LineBreaksInsideAFieldCannotForgeALine)
{
    TReportInfo record;
    record.Kind = ReportDelete;
    record.ServerItem = QStringLiteral("/www/evil\r\n1,上传文件,x");
    record.Response = QStringLiteral("550 no\n");
    const QString line = ReportLine(record);
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_TRUE(line.startsWith(QStringLiteral("0,删除文件,,,,/www/evil  1,")));
}

class ReportFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("site.rpt")); }
};

TEST_F(ReportFile, FirstEntryCreatesTheFileAndLaterOnesAppend)
{
    TReportInfo report;
    EXPECT_FALSE(report.Active);
    BeginReportEntry(report, file(), QStringLiteral("/web/a.htm"), ReportUpload,
                     QStringLiteral("/www/a.htm"));
    EXPECT_TRUE(report.Active);
    EXPECT_EQ(report.Result, 1);
    EXPECT_TRUE(TimeText.match(report.StartTime).hasMatch()) << report.StartTime.toStdString();
    EXPECT_FALSE(QFile::exists(file())); // nothing is written before the end
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("226 Done"), 1));
    EXPECT_FALSE(report.Active);
    EXPECT_TRUE(TimeText.match(report.EndTime).hasMatch());

    BeginReportEntry(report, file(), QString(), ReportDelete, QStringLiteral("/www/old.gif"));
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("550 Denied"), 0));

    const QList<QByteArray> lines = ReadAll(file()).split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last LF
    EXPECT_TRUE(lines[0].endsWith('\r'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1,上传文件,").toUtf8()));
    EXPECT_TRUE(lines[0].endsWith(",/web/a.htm,/www/a.htm,226 Done,\r"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,删除文件,").toUtf8()));
    EXPECT_TRUE(lines[1].endsWith(",,/www/old.gif,550 Denied,\r"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(ReportFile, EndingAnInactiveRecordWritesNothing)
{
    TReportInfo report;
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("226"), 1));
    EXPECT_TRUE(WriteReportLine(report));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ReportFile, AnEntryBegunOverAnActiveOneReplacesItUnwritten)
{
    TReportInfo report;
    BeginReportEntry(report, file(), QStringLiteral("/web/lost.htm"), ReportUpload,
                     QStringLiteral("/www/lost.htm"));
    BeginReportEntry(report, file(), QStringLiteral("/web/next.htm"), ReportUpload,
                     QStringLiteral("/www/next.htm"));
    EndReportEntry(report, QString(), 1);
    const QByteArray text = ReadAll(file());
    EXPECT_FALSE(text.contains("lost"));
    EXPECT_EQ(text.count('\n'), 1);
}

TEST_F(ReportFile, AFailedCommandLineHasEmptyServerAndResponseFields)
{
    TReportInfo report;
    BeginReportEntry(report, file(), QStringLiteral("make -C /web/"), ReportCommand, QString());
    EndReportEntry(report, QString(), 0);
    const QString line = QString::fromUtf8(ReadAll(file())).trimmed();
    const QStringList fields = line.split(u',');
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[0], QStringLiteral("0"));
    EXPECT_EQ(fields[1], QStringLiteral("执行命令"));
    EXPECT_EQ(fields[4], QStringLiteral("make -C /web/"));
    EXPECT_TRUE(fields[5].isEmpty());
    EXPECT_TRUE(fields[6].isEmpty());
    EXPECT_TRUE(fields[7].isEmpty());
}

TEST_F(ReportFile, ALineCutShortEarlierDoesNotSwallowTheNextOne)
{
    {
        QFile torn(file());
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        torn.write("1,上传文件,2003/05/01 10:22:31,2003/05/01 10:2");
    }
    TReportInfo report;
    BeginReportEntry(report, file(), QStringLiteral("/web/b.htm"), ReportUpload,
                     QStringLiteral("/www/b.htm"));
    EndReportEntry(report, QString(), 1);
    const QList<QByteArray> lines = ReadAll(file()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("1,"));
    EXPECT_TRUE(lines[1].contains("/www/b.htm"));
}

TEST_F(ReportFile, AFileThatCannotBeOpenedIsReportedAndTheEntryStillEnds)
{
    TReportInfo report;
    BeginReportEntry(report, dir.filePath(QStringLiteral("missing/dir/site.rpt")), QString(),
                     ReportMakeDir, QStringLiteral("/www/new/"));
    EXPECT_FALSE(EndReportEntry(report, QString(), 1));
    EXPECT_FALSE(report.Active);
}

TEST(ReportFullDisk, ALineThatDoesNotFitIsReported)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    TReportInfo report;
    BeginReportEntry(report, QStringLiteral("/dev/full"), QStringLiteral("/web/a"), ReportUpload,
                     QStringLiteral("/www/a"));
    EXPECT_FALSE(EndReportEntry(report, QString(), 1));
    EXPECT_FALSE(report.Active);
}

TEST(CaptureResponse, KeepsTheFirstNonBlankLineOfEachChunk)
{
    const struct { const char *before; const char *chunk; const char *after; } table[] = {
        {"old", "226 Transfer complete.\r\n", "226 Transfer complete."},
        {"old", "150 Opening\r\n226 Done\r\n", "150 Opening"},
        {"old", "\r\n   \r\n  250 CWD ok  \r\n", "250 CWD ok"},
        {"old", "", "old"},          // an empty chunk changes nothing
        {"old", "\r\n  \r\n", ""},   // only blank lines: empty
        {"old", "   ", ""},
        {"", "226 partial line without end", "226 partial line without end"},
        {"150 a reply much longer than the next", "226 ok\r\n", "226 ok"},
        {"1", "226 longer than before\r\n", "226 longer than before"},
        {"old", "\xc3\xa9t\xc3\xa9 \xe2\x80\x83\r\n", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto &row : table) {
        TReportInfo report;
        report.Active = true;
        report.Response = QString::fromUtf8(row.before);
        CaptureResponse(report, QString::fromUtf8(row.chunk));
        EXPECT_EQ(report.Response, QString::fromUtf8(row.after)) << row.chunk;
    }
}

// A copy kept by the run (the answer of a directory check) is not changed
// by the next capture.
TEST(CaptureResponse, LeavesCopiesOfTheLastReplyAlone)
{
    TReportInfo report;
    report.Active = true;
    CaptureResponse(report, QStringLiteral("250 Directory changed\r\n"));
    const QString kept = report.Response;
    for (const char *chunk : {"226 ok\r\n", "150 x\r\n226 y\r\n", "\r\n"}) {
        CaptureResponse(report, QString::fromUtf8(chunk));
        EXPECT_EQ(kept, QStringLiteral("250 Directory changed"));
    }
    EXPECT_EQ(report.Response, QString());
}

TEST(CaptureResponse, IgnoresRepliesWhileNoEntryIsActive)
{
    TReportInfo report;
    report.Response = QStringLiteral("kept");
    CaptureResponse(report, QStringLiteral("221 Goodbye\r\n"));
    EXPECT_EQ(report.Response, QStringLiteral("kept"));
}

} // namespace
