/*
 * Checks the report writer from its parts up to the file. It covers operation names from the
 * string table, the comma-joined line that ReportLine builds from a TReportInfo, and the Begin/End
 * pair that appends one CR LF-ended line for each finished entry. It also covers CaptureResponse,
 * which keeps one reply line as the entry's response. An entry goes Begin, then any captures, then
 * End: only End writes, and an inactive record writes nothing. File tests use the ReportFile
 * fixture, so each one writes to a fresh site.rpt in its own temporary directory.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "lang/string_table.h"
#include "sync/report/report.h"

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing report compares
// as empty instead of failing the read.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whole-string match for the writer's stamp, year/month/day then hours:minutes:seconds, e.g.
// 2003/05/01 10:22:31; used where the real clock sets the value.
const QRegularExpression TimeText(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$"));

TEST(OperationName, NamesEachKindFromTheStringTable)
{
    // Kinds 1 to 5 map in order to the make-directory, remove-directory, put, delete and command
    // keys; each is compared with Str() of its key rather than with fixed text.
    const struct { int kind; StrId key; } table[] = {
        {1, STR_MKD}, {2, STR_RMD}, {3, STR_PUT}, {4, STR_DEL}, {5, STR_CMD},
    };
    for (const auto &row : table)
        EXPECT_EQ(OperationName(row.kind), Str(row.key)) << row.kind;
    // The upload name is also pinned to its literal text, which the byte-exact lines below depend
    // on.
    EXPECT_EQ(OperationName(3), QStringLiteral("上传文件"));
    // Zero, six, negative and far-out kinds all give an empty name, which the writer then leaves
    // as an empty field (see the 0 and 6 rows further down).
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
    // Field order is result, operation name, start, end, local, server, response, each followed by
    // a comma, so seven fields give seven commas and the line ends with one; nothing is quoted.
    EXPECT_EQ(ReportLine(record),
              QStringLiteral("1,上传文件,2003/05/01 10:22:31,2003/05/01 10:22:35,/web/index.htm,"
                             "/www/index.htm,226 Transfer complete.,"));
}

TEST(ReportLine, LineBreaksInsideAFieldCannotForgeALine)
{
    TReportInfo record;
    record.Kind = ReportDelete;
    // The server item holds CR LF followed by text shaped like a whole upload line; if the break
    // survived, a reader splitting at line ends would see a second entry.
    record.ServerItem = QStringLiteral("/www/evil\r\n1,上传文件,x");
    record.Response = QStringLiteral("550 no\n");
    const QString line = ReportLine(record);
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_FALSE(line.contains(u'\n'));
    // Each CR and each LF becomes one space, so CR LF turns into two spaces; Result was never set
    // and shows as 0, and the unset times and local item stay empty.
    EXPECT_TRUE(line.startsWith(QStringLiteral("0,删除文件,,,,/www/evil  1,")));
}

// Each test gets its own temporary directory, removed with the fixture, so report files never
// carry over between tests.
class ReportFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Path of the report inside that directory; the file does not exist until a line is written.
    QString file() const { return dir.filePath(QStringLiteral("site.rpt")); }
};

TEST_F(ReportFile, FirstEntryCreatesTheFileAndLaterOnesAppend)
{
    TReportInfo report;
    EXPECT_FALSE(report.Active);
    // Begin records the file, items and kind, sets Active and Result to 1 and stamps the start
    // time, but writes nothing.
    BeginReportEntry(report, file(), QStringLiteral("/web/a.htm"), ReportUpload,
                     QStringLiteral("/www/a.htm"));
    EXPECT_TRUE(report.Active);
    EXPECT_EQ(report.Result, 1);
    EXPECT_TRUE(TimeText.match(report.StartTime).hasMatch()) << report.StartTime.toStdString();
    EXPECT_FALSE(QFile::exists(file())); // nothing is written before the end
    // End stores the response and result, stamps the end time, appends the line and clears Active;
    // true means the line reached the file.
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("226 Done"), 1));
    EXPECT_FALSE(report.Active);
    EXPECT_TRUE(TimeText.match(report.EndTime).hasMatch());

    // The same record is reused: Begin after End starts a fresh entry, here with an empty local
    // item.
    BeginReportEntry(report, file(), QString(), ReportDelete, QStringLiteral("/www/old.gif"));
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("550 Denied"), 0));

    // Each line ends in CR LF, so splitting at LF leaves a CR on every line and one empty piece
    // after the last.
    const QList<QByteArray> lines = ReadAll(file()).split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last LF
    EXPECT_TRUE(lines[0].endsWith('\r'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1,上传文件,").toUtf8()));
    EXPECT_TRUE(lines[0].endsWith(",/web/a.htm,/www/a.htm,226 Done,\r"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,删除文件,").toUtf8()));
    // The empty local item shows as two adjacent commas before the server item.
    EXPECT_TRUE(lines[1].endsWith(",,/www/old.gif,550 Denied,\r"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(ReportFile, EndingAnInactiveRecordWritesNothing)
{
    TReportInfo report;
    // With Active false, End and WriteReportLine both return true yet create no file.
    EXPECT_TRUE(EndReportEntry(report, QStringLiteral("226"), 1));
    EXPECT_TRUE(WriteReportLine(report));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ReportFile, AnEntryBegunOverAnActiveOneReplacesItUnwritten)
{
    TReportInfo report;
    BeginReportEntry(report, file(), QStringLiteral("/web/lost.htm"), ReportUpload,
                     QStringLiteral("/www/lost.htm"));
    // A second Begin while the first entry is still active overwrites the record, so the first
    // entry's data never reaches the file.
    BeginReportEntry(report, file(), QStringLiteral("/web/next.htm"), ReportUpload,
                     QStringLiteral("/www/next.htm"));
    EndReportEntry(report, QString(), 1);
    const QByteArray text = ReadAll(file());
    EXPECT_FALSE(text.contains("lost"));
    // One CR LF-ended line only: the second entry's.
    EXPECT_EQ(text.count('\n'), 1);
}

TEST_F(ReportFile, AFailedCommandLineHasEmptyServerAndResponseFields)
{
    TReportInfo report;
    // A command entry carries the command text as its local item and no server item.
    BeginReportEntry(report, file(), QStringLiteral("make -C /web/"), ReportCommand, QString());
    EndReportEntry(report, QString(), 0);
    const QString line = QString::fromUtf8(ReadAll(file())).trimmed();
    const QStringList fields = line.split(u',');
    // trimmed() removed the CR LF; seven fields plus the empty piece after the trailing comma make
    // eight.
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
        // Leaves a line cut off mid-field with no line end, as a write that stopped partway would.
        torn.write("1,上传文件,2003/05/01 10:22:31,2003/05/01 10:2");
    }
    TReportInfo report;
    BeginReportEntry(report, file(), QStringLiteral("/web/b.htm"), ReportUpload,
                     QStringLiteral("/www/b.htm"));
    EndReportEntry(report, QString(), 1);
    const QList<QByteArray> lines = ReadAll(file()).split('\n');
    // Three pieces: the torn text closed by the line end the writer adds, the new line, and the
    // empty rest.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("1,"));
    EXPECT_TRUE(lines[1].contains("/www/b.htm"));
}

TEST_F(ReportFile, AFileThatCannotBeOpenedIsReportedAndTheEntryStillEnds)
{
    TReportInfo report;
    // The parent directories do not exist, so opening the report fails.
    BeginReportEntry(report, dir.filePath(QStringLiteral("missing/dir/site.rpt")), QString(),
                     ReportMakeDir, QStringLiteral("/www/new/"));
    // End returns false on the failed write but still clears Active, leaving the record ready for
    // the next Begin.
    EXPECT_FALSE(EndReportEntry(report, QString(), 1));
    EXPECT_FALSE(report.Active);
}

// Every kind of field the writer meets, byte for byte: reports are read by
// older versions and by the viewer, so one changed byte is a fault.
TEST_F(ReportFile, WritesEveryKindOfFieldByteForByte)
{
    // Each row sets every field directly and gives the exact expected line. The file must hold
    // that line plus CR LF, and ReportLine must return the same text. Rows cover kinds 0 and 6
    // with empty names, INT_MAX printed in full, CR and LF each turned into a space, and an
    // unescaped comma.
    const struct {
        int result;
        int kind;
        const char *start, *end, *local, *server, *response;
        const char *line;
    } rows[] = {
        {1, ReportUpload, "2003/05/01 10:22:31", "2003/05/01 10:22:35", "/web/首页.htm", "/www/😀.htm",
         "226 传输完成", "1,上传文件,2003/05/01 10:22:31,2003/05/01 10:22:35,/web/首页.htm,/www/😀.htm,226 传输完成,"},
        {0, 0, "", "", "", "", "", "0,,,,,,,"},
        {-1, 6, "", "", "", "", "", "-1,,,,,,,"},
        {2147483647, ReportMakeDir, "", "", "", "/www/new/", "", "2147483647,创建目录,,,,/www/new/,,"},
        {0, ReportDelete, "a\rb", "c\nd", "e\r\nf", "/www/evil\r\n1,上传文件,x", "550 no\n",
         "0,删除文件,a b,c d,e  f,/www/evil  1,上传文件,x,550 no ,"},
        {1, ReportCommand, "", "", "make -C /web/, now", "", "", "1,执行命令,,,make -C /web/, now,,,"},
        {1, ReportRemoveDir, "", "", "\r", "\n", "\r\n\r\n", "1,删除目录,,, , ,    ,"},
    };
    // Turns a UTF-8 literal into a QString, so non-ASCII paths go out again as the same UTF-8
    // bytes.
    const auto text = [](const char *s) { return QString::fromUtf8(s); };
    for (const auto &row : rows) {
        // Removes the previous row's file, so the comparison sees only this row's line.
        QFile::remove(file());
        TReportInfo report;
        report.FileName = file();
        // Active is set by hand instead of through Begin, so the result and times stay exactly as
        // the row gives them.
        report.Active = true;
        report.Result = row.result;
        report.Kind = row.kind;
        report.StartTime = text(row.start);
        report.EndTime = text(row.end);
        report.LocalItem = text(row.local);
        report.ServerItem = text(row.server);
        report.Response = text(row.response);
        EXPECT_TRUE(WriteReportLine(report)) << row.line;
        EXPECT_EQ(ReadAll(file()), QByteArray(row.line) + "\r\n") << row.line;
        EXPECT_EQ(ReportLine(report), text(row.line)) << row.line;
    }

    // An unpaired surrogate is written as "?", as every other encoding here
    // writes it.
    QFile::remove(file());
    TReportInfo report;
    report.FileName = file();
    report.Active = true;
    report.LocalItem = QString(QChar(0xD800)) + QStringLiteral("x");
    report.Response = QStringLiteral("y") + QChar(0xDC00);
    EXPECT_TRUE(WriteReportLine(report));
    // Each lone surrogate becomes one '?' byte, and the x and y beside them are kept.
    EXPECT_EQ(ReadAll(file()), QByteArray("0,,,,?x,,y?,\r\n"));
}

// Every line finds the report as a line opened on its own would: a report
// removed, replaced, cut or written by someone else between two lines is
// taken as it then is. Lines alternating between two reports go each to
// its own.
TEST_F(ReportFile, ALineFindsTheReportAsItIsNow)
{
    const QString other = dir.filePath(QStringLiteral("other.rpt"));
    // Writes one entry whose only non-empty fields are result, operation and local item; clearing
    // StartTime after Begin leaves the end time as the one clock value, masked below.
    const auto line = [](const QString &path, const char *item) {
        TReportInfo report;
        BeginReportEntry(report, path, QString::fromUtf8(item), ReportUpload, QString());
        report.StartTime.clear();
        EndReportEntry(report, QString(), 1);
    };
    // Appends bytes through its own QFile, as a writer other than the report code would.
    const auto append = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    };
    const QByteArray upload = QStringLiteral("上传文件").toUtf8();
    const struct {
        const char *what;
        std::function<void(const QString &)> between;
        QByteArray after; // the report after the second line, its own lines written as "L1", "L2"
    } cases[] = {
        {"nothing", [](const QString &) {}, "L1L2"},
        {"removed", [](const QString &f) { QFile::remove(f); }, "L2"},
        {"replaced", [&](const QString &f) {
             // Builds a one-line file beside the report and renames it over the report, so the
             // path now names a different file.
             QFile n(f + QStringLiteral(".new"));
             ASSERT_TRUE(n.open(QIODevice::WriteOnly));
             n.write("new\r\n");
             n.close();
             ASSERT_EQ(::rename(QFile::encodeName(n.fileName()).constData(), QFile::encodeName(f).constData()), 0);
         }, "new\r\nL2"},
        {"cut to nothing", [](const QString &f) { QFile::resize(f, 0); }, "L2"},
        {"cut inside its line", [](const QString &f) { QFile::resize(f, 5); }, "##L2"},
        {"a line appended by another writer", [&](const QString &f) { append(f, "x\r\n"); }, "L1x\r\nL2"},
        {"a partial line appended by another writer", [&](const QString &f) { append(f, "x"); }, "L1x\r\nL2"},
        {"a line for another report", [&](const QString &) { line(other, "o"); }, "L1L2"},
    };
    for (const auto &c : cases) {
        QFile::remove(file());
        line(file(), "1");
        c.between(file());
        line(file(), "2");
        QByteArray expected = c.after;
        const QByteArray first = "1," + upload + ",,,1,,,\r\n";
        const QByteArray second = "1," + upload + ",,,2,,,\r\n";
        // "##" stands for those first five bytes of the first line plus the CR LF that closes the
        // torn text.
        expected.replace("##", first.left(5).append("\r\n"));
        expected.replace("L1", first);
        expected.replace("L2", second);
        // The end time is the clock's: compared without it.
        QByteArray written = ReadAll(file());
        // Matches the end-time field with its surrounding commas. In "1,op,,TIME,1,,," it matches
        // ",TIME,", and replacing that with ",," gives "1,op,,,1,,,", the expected form.
        static const QRegularExpression endTime(QStringLiteral(",\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2},"));
        written = QString::fromUtf8(written).replace(endTime, QStringLiteral(",,")).toUtf8();
        EXPECT_EQ(written, expected) << c.what;
    }
    CloseReportFile();
}

TEST(ReportFullDisk, ALineThatDoesNotFitIsReported)
{
    // /dev/full opens but fails every write for lack of space, so it gives a failed write after a
    // successful open; systems without it skip.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    TReportInfo report;
    BeginReportEntry(report, QStringLiteral("/dev/full"), QStringLiteral("/web/a"), ReportUpload,
                     QStringLiteral("/www/a"));
    // The failed write makes End return false, and Active is still cleared.
    EXPECT_FALSE(EndReportEntry(report, QString(), 1));
    EXPECT_FALSE(report.Active);
}

TEST(CaptureResponse, KeepsTheFirstNonBlankLineOfEachChunk)
{
    // Each row gives the response before the capture, the chunk, and the response after. The kept
    // text is the first line that is not blank once trimmed, cut at its CR LF. An empty chunk
    // leaves the old value, a chunk of only blanks clears it, and text with no line end counts as
    // one line.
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
    // kept is a separate QString, so later captures that replace report.Response leave it
    // unchanged.
    TReportInfo report;
    report.Active = true;
    CaptureResponse(report, QStringLiteral("250 Directory changed\r\n"));
    const QString kept = report.Response;
    for (const char *chunk : {"226 ok\r\n", "150 x\r\n226 y\r\n", "\r\n"}) {
        CaptureResponse(report, QString::fromUtf8(chunk));
        EXPECT_EQ(kept, QStringLiteral("250 Directory changed"));
    }
    // The last chunk is a blank line only, so Response ends empty.
    EXPECT_EQ(report.Response, QString());
}

TEST(CaptureResponse, IgnoresRepliesWhileNoEntryIsActive)
{
    TReportInfo report;
    report.Response = QStringLiteral("kept");
    // Active is false by default, so the reply is ignored and the old response survives.
    CaptureResponse(report, QStringLiteral("221 Goodbye\r\n"));
    EXPECT_EQ(report.Response, QStringLiteral("kept"));
}

} // namespace
