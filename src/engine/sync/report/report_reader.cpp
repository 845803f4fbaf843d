/*
 * Turns a report's text into rows without copying any field. ParseReport walks the text one line
 * at a time and trims each line. SplitReportLine then takes the status with ParseDecimal and six
 * fields with TakeField, and ReportLineShown decides whether the row is kept under the filter. A
 * row stores only offsets and lengths into contents.Text; the text is moved in before the first
 * view is taken, so the offsets stay valid for the contents' lifetime. ReadReport supplies the
 * text from a file, and SkippedLinesText turns the numbers of unreadable lines into the viewer's
 * note.
 */
#include "sync/report/report_reader.h"

#include "lang/string_table.h"

#include <QFile>

namespace {

// Blanks as the writer's trimming sees them: spaces and control characters.
bool IsBlank(QChar c) { return c.unicode() <= u' '; }

// Accepts an optional sign and at least one ASCII digit, nothing else: "", "+" and "12a" fail. The
// magnitude is capped at 0x7fffffff, so "-2147483647" passes but "-2147483648" does not.
bool ParseDecimal(QStringView text, int *value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // Checked after every digit, so v can never overflow and the result always fits in an int.
        if (v > 0x7fffffffLL)
            return false;
    }
    *value = int(negative ? -v : v);
    return true;
}

// Cuts the next field off rest: the text before the next ",", or all of
// rest when it has none; rest keeps what follows, leading blanks dropped.
QStringView TakeField(QStringView &rest)
{
    // Only the rest loses its leading blanks, never the field its trailing ones: "3, PUT ,a" gives
    // "3", then "PUT " with its space.
    const qsizetype comma = rest.indexOf(u',');
    QStringView field;
    if (comma < 0) {
        // Once no comma is left, rest becomes a null view, so every later field is null as well.
        field = rest;
        rest = QStringView();
        return field;
    }
    field = rest.left(comma);
    rest = rest.mid(comma + 1);
    qsizetype i = 0;
    while (i < rest.size() && IsBlank(rest[i]))
        ++i;
    rest = rest.mid(i);
    return field;
}

} // namespace

bool SplitReportLine(QStringView line, TReportLineFields *fields)
{
    QStringView rest = line;
    if (!ParseDecimal(TakeField(rest), &fields->Status))
        return false;
    // A line with too few commas still splits, its missing fields null. Text after the seventh
    // comma is dropped, including the writer's closing one.
    for (QStringView &field : fields->Fields)
        field = TakeField(rest);
    return true;
}

bool ReportLineShown(int status, int filter)
{
    // A status other than 0 or 1 passes both filters (2 is neither 0 nor 1), and an unknown filter
    // shows every line.
    switch (filter) {
    case ReportShowSuccesses:
        return status != 0;
    case ReportShowFailures:
        return status != 1;
    default:
        return true;
    }
}

TReportContents ParseReport(QString text, int filter)
{
    TReportContents contents;
    contents.Exists = true;
    contents.Text = std::move(text);
    const QStringView all(contents.Text);
    const char16_t *base = all.utf16();
    // A report line is about a hundred characters long.
    contents.Rows.reserve(size_t(all.size() / 96 + 1));
    int number = 0;
    qsizetype from = 0;
    while (from < all.size()) {
        // A CR before the LF is a blank, so the trim below removes it.
        qsizetype end = all.indexOf(u'\n', from);
        if (end < 0)
            end = all.size();
        // Counted before the blank-line check, so skipped numbers match the file's own line
        // numbers.
        ++number;
        qsizetype first = from, last = end;
        while (first < last && IsBlank(all[first]))
            ++first;
        while (last > first && IsBlank(all[last - 1]))
            --last;
        from = end + 1;
        if (first == last)
            continue;
        TReportLineFields fields;
        if (!SplitReportLine(all.mid(first, last - first), &fields)) {
            contents.SkippedLines << number;
            continue;
        }
        if (!ReportLineShown(fields.Status, filter))
            continue;
        TReportRow row;
        row.Status = fields.Status;
        for (int f = 0; f < ReportFieldCount; ++f) {
            const QStringView v = fields.Fields[f];
            // A null field gets offset 0 with length 0, which Field turns into an empty view.
            row.Start[f] = v.isNull() ? 0 : uint32_t(v.utf16() - base);
            row.Length[f] = uint32_t(v.size());
        }
        contents.Rows.push_back(row);
    }
    contents.Rows.shrink_to_fit();
    return contents;
}

TReportContents ReadReport(const QString &path, int filter)
{
    QFile file(path);
    // An empty path or a failed open gives default contents with Exists false; a readable empty
    // file still has Exists true.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return ParseReport(QString::fromUtf8(file.readAll()), filter);
}

QString SkippedLinesText(const QList<int> &lines)
{
    if (lines.isEmpty())
        return QString();
    // With 12 skipped lines, the first ten are listed, joined by ", ", and ", ..." follows.
    constexpr int Shown = 10;
    QStringList numbers;
    for (int i = 0; i < lines.size() && i < Shown; ++i)
        numbers << QString::number(lines[i]);
    QString list = numbers.join(QStringLiteral(", "));
    if (lines.size() > Shown)
        list += QStringLiteral(", ...");
    const QString pattern = LangText(QStringLiteral("report_form"), QStringLiteral("skippedline"),
                                     QString::fromUtf8(u8"报告中无法识别的行已跳过: %s"));
    return StrFormat(pattern, {list});
}
