#include "sync/tree/dir_record.h"

#include "platform/atomic_save.h"
#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"
#include "util/byte_writer.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A field holding "," cannot stand in a comma-separated line. Such a line
// is written with "~" before its level and its text fields escaped ("%"
// as "%25", "," as "%2C"); every other line keeps the plain format.
QString escaped(QString text)
{
    text.replace(QLatin1Char('%'), QLatin1String("%25"));
    text.replace(QLatin1Char(','), QLatin1String("%2C"));
    return text;
}

QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView code = QStringView(text).mid(i + 1, 2);
        if (text[i] == QLatin1Char('%') && code == u"2C") {
            out += QLatin1Char(',');
            i += 2;
        } else if (text[i] == QLatin1Char('%') && code == u"25") {
            out += QLatin1Char('%');
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One entry line; returns the TTextMarks of its texts. Room: "~", two
// numbers, the flag, the base, six commas and CR LF take at most 64 bytes
// besides the three texts.
unsigned putRecordLine(TByteWriter &out, bool escape, int level, QStringView name, bool directory,
                       qint64 size, QStringView date, const char *base, QStringView rel)
{
    out.Room(64 + TByteWriter::Utf8Room(name) + TByteWriter::Utf8Room(date)
             + TByteWriter::Utf8Room(rel));
    if (escape)
        out.Put('~');
    out.PutDecimal(level);
    out.Put(',');
    unsigned marks = out.PutUtf8(name);
    out.Put(',');
    out.Put(directory ? '1' : '0');
    out.Put(',');
    out.PutDecimal(size);
    out.Put(',');
    marks |= out.PutUtf8(date);
    out.Put(',');
    out.Put(base, 3);
    marks |= out.PutUtf8(rel);
    out.Put(',');
    out.Put('\r');
    out.Put('\n');
    return marks;
}

void putRecordLine(TByteWriter &out, const TTreeNode *node, int level, bool local)
{
    const TMyFtpFileInfo *info = node->Data();
    // Skipped entries share the second base with mirror entries: the record
    // has always been written so.
    const char *base = (local && node->Origin() != TEntryOrigin::Own) ? "$2/" : "$1/";
    const QStringView name = node->Text();
    const QStringView date = info ? QStringView(info->DateText) : QStringView();
    const QStringView rel = info ? QStringView(info->RelPath) : QStringView();
    const bool directory = info && info->IsDirectory;
    const qint64 size = info ? info->Size : 0;
    // The plain line, taken back for the escaped one when a text holds ",".
    const qsizetype start = out.Size();
    if (putRecordLine(out, false, level, name, directory, size, date, base, rel) & TextHeldComma) {
        out.Rewind(start);
        putRecordLine(out, true, level, escaped(name.toString()), directory, size,
                      escaped(date.toString()), base, escaped(rel.toString()));
    }
}

void putHeaderLine(TByteWriter &out, const QString &directory)
{
    out.Room(3 + TByteWriter::Utf8Room(directory));
    out.Put('#');
    out.PutUtf8(directory);
    out.Put("\r\n", 2);
}

QString withTrailingSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Splits the record into lines, tolerating LF-only line ends.
class TLineReader
{
public:
    explicit TLineReader(const QByteArray &data) : data_(data) {}
    bool AtEnd() const { return pos_ >= data_.size(); }
    QString Next()
    {
        if (AtEnd())
            return QString();
        qsizetype end = data_.indexOf('\n', pos_);
        if (end < 0)
            end = data_.size();
        qsizetype stop = end;
        if (stop > pos_ && data_[stop - 1] == '\r')
            --stop;
        const QString line = QString::fromUtf8(data_.constData() + pos_, stop - pos_);
        pos_ = end + 1;
        return line;
    }

private:
    const QByteArray &data_;
    qsizetype pos_ = 0;
};

// The next comma-terminated field of line from pos (the rest when no comma
// follows).
QString takeField(const QString &line, qsizetype &pos)
{
    if (pos > line.size())
        return QString();
    qsizetype comma = line.indexOf(QLatin1Char(','), pos);
    if (comma < 0)
        comma = line.size();
    const QString field = line.mid(pos, comma - pos);
    pos = comma + 1;
    return field;
}

} // namespace

QByteArray DirRecordBytes(const TFileTree &tree, int kind, const TSiteInfo &site)
{
    const bool local = kind == LocalRecordKind;
    // Lines of a site's tree are about 70 bytes; room for 96 spares the
    // copy of a second buffer near the end.
    TByteWriter out(qsizetype(tree.Count()) * 96 + 256);
    if (local) {
        putHeaderLine(out, site.LocalPath());
        if (!site.mirrorsite.isEmpty())
            putHeaderLine(out, withTrailingSlash(site.MirrorLocalDir()));
    } else {
        putHeaderLine(out, site.RemotePath());
    }
    out.Room(TByteWriter::DecimalRoom + 2);
    out.PutDecimal(tree.Count());
    out.Put("\r\n", 2);
    tree.Walk([&](TTreeNode *node, int level) { putRecordLine(out, node, level, local); });
    out.Room(4);
    out.Put("ok\r\n", 4);
    return out.Take();
}

bool SaveDirRecord(const TFileTree &tree, const QString &file, int kind, const TSiteInfo &site)
{
    return SaveFileAtomically(file, DirRecordBytes(tree, kind, site));
}

namespace {

// A name or directory holding "," gives a line with more than the six
// comma-terminated fields. Dates, flags and sizes never hold one, so such a
// line is read from both ends: the level from the left, the path field
// (the last "$n/" field) and the three fields before it from the right,
// and the name is what lies between.
bool splitWideLine(const QString &line, QStringList &fields)
{
    if (line.count(QLatin1Char(',')) <= 6 || !line.endsWith(QLatin1Char(',')))
        return false;
    qsizetype pathStart = -1;
    for (qsizetype at = line.lastIndexOf(QLatin1String(",$")); at > 0;
         at = line.lastIndexOf(QLatin1String(",$"), at - 1)) {
        if (at + 3 < line.size() && line[at + 2].isDigit()
            && (line[at + 3] == QLatin1Char('/') || line[at + 3] == QLatin1Char('\\'))) {
            pathStart = at + 1;
            break;
        }
    }
    if (pathStart < 0)
        return false;
    const QString path = line.mid(pathStart, line.size() - 1 - pathStart);
    const qsizetype levelEnd = line.indexOf(QLatin1Char(','));
    QStringList middle = line.mid(levelEnd + 1, pathStart - 1 - (levelEnd + 1)).split(QLatin1Char(','));
    if (middle.size() < 4)
        return false;
    const QString date = middle.takeLast();
    const QString size = middle.takeLast();
    const QString dir = middle.takeLast();
    fields = {line.left(levelEnd), middle.join(QLatin1Char(',')), dir, size, date, path};
    return true;
}

} // namespace

TTreeNode *ParseRecordLine(TFileTree &tree, const QString &line, TTreeNode *previous,
                           const TRecordBases &bases, const QSet<QString> &skipKeys)
{
    QStringList fields;
    const bool escapedLine = line.startsWith(QLatin1Char('~'));
    if (escapedLine) {
        qsizetype pos = 1;
        for (int k = 0; k < 6; ++k)
            fields << takeField(line, pos);
        fields[1] = unescaped(fields[1]);
        fields[4] = unescaped(fields[4]);
        fields[5] = unescaped(fields[5]);
    } else if (!splitWideLine(line, fields)) {
        qsizetype pos = 0;
        for (int k = 0; k < 6; ++k)
            fields << takeField(line, pos);
    }
    const int level = fields[0].trimmed().toInt();
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = fields[1];
    info->IsDirectory = fields[2].trimmed().toInt() != 0;
    info->Size = fields[3].trimmed().toLongLong();
    info->DateText = fields[4];
    const QString pathField = fields[5];
    if (!IsSafeEntryName(info->FileName))
        return nullptr;

    if (pathField.startsWith(QLatin1Char('$'))) {
        const QChar digit = pathField.size() > 1 ? pathField[1] : QChar();
        const QString base = digit == QLatin1Char('1')   ? bases.Base1
                             : digit == QLatin1Char('2') ? bases.Base2
                                                         : QString();
        info->RelPath = pathField.mid(3);
        if (pathField.size() > 2 && pathField[2] == QLatin1Char('\\'))
            info->RelPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        info->DirPath = base + info->RelPath;
    } else {
        info->DirPath = pathField;
    }

    TTreeNode *parent = nullptr;
    if (previous) {
        const int previousLevel = previous->Level();
        if (level > previousLevel) {
            parent = previous;
        } else {
            TTreeNode *sibling = previous;
            for (int up = previousLevel - level; up > 0 && sibling->Parent(); --up)
                sibling = sibling->Parent();
            parent = sibling->Parent();
        }
    }
    TTreeNode *node = tree.Add(parent, std::move(info));
    if (IsSkippedRemote(skipKeys, node))
        node->SetOrigin(TEntryOrigin::Skipped);
    return node;
}

bool LoadDirRecord(TFileTree &target, const QString &file, const TSiteInfo &site)
{
    QFile in(file);
    if (!QFileInfo::exists(file))
        return false;
    if (!in.open(QIODevice::ReadOnly)) {
        target.Clear();
        return false;
    }
    // Read into a tree nobody follows, then brought over in place.
    TFileTree tree;
    const QByteArray data = in.readAll();
    TLineReader reader(data);

    TRecordBases bases;
    QString line = reader.Next();
    if (line.startsWith(QLatin1Char('#'))) {
        bases.Base1 = line.mid(1);
        line = reader.Next();
        if (line.startsWith(QLatin1Char('#'))) {
            bases.Base2 = line.mid(1);
            line = reader.Next();
        }
    }
    qint64 count = 0;
    if (!line.isEmpty() && line[0] >= QLatin1Char('0') && line[0] <= QLatin1Char('9')) {
        qsizetype digits = 0;
        while (digits < line.size() && line[digits].isDigit())
            ++digits;
        count = line.left(digits).toLongLong();
    }

    const QSet<QString> skipKeys = RemoteSkipKeys(site.skipremotefiles);
    TTreeNode *previous = nullptr;
    bool damaged = false;
    for (qint64 i = 0; i < count && !damaged; ++i) {
        if (reader.AtEnd()) {
            damaged = true;
            break;
        }
        TTreeNode *node = ParseRecordLine(tree, reader.Next(), previous, bases, skipKeys);
        if (!node)
            damaged = true;
        previous = node;
    }
    tree.Sort();
    if (damaged || reader.Next() != QLatin1String("ok")) {
        target.Clear();
        return false;
    }
    target.Merge(tree);
    return true;
}

bool RecordHeaderMatches(const QString &directory, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray first = in.readLine();
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    const QString line = QString::fromUtf8(first);
    return line.startsWith(QLatin1Char('#'))
           && QString::compare(line.mid(1), directory, Qt::CaseInsensitive) == 0;
}
