/*
 * Keeps an INI file in memory as it was read, a nameless leading block followed by sections, each
 * holding its lines with their original text, so that saving writes untouched lines back
 * unchanged. The constructor decodes and parses the file; reads look sections and keys up
 * case-insensitively and take the first match, and the writers edit or insert lines, setting
 * m_modified only when the text really changes. Save writes the whole file atomically, and only
 * when something changed.
 */
#include "platform/ini_file.h"

#include "platform/atomic_save.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Values are kept whole, but every read returns at most this many characters.
constexpr int MaxValueLength = 2047;

bool SameName(const QString &a, const QString &b)
{
    // Folding case keeps every code unit a code unit: names of different
    // lengths never match, and most keys of a section differ in length.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString DecodeFile(const QByteArray &bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // UTF-8 is tried first; text that is not valid UTF-8 is decoded as GB18030 when that codec is
    // available, and as Latin-1 otherwise, which never fails.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb(data);
    return QString::fromLatin1(data);
}

// A value must stay on its line: control characters would end it early or
// make the rest of it a line of its own.
QString SafeValue(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        // Tabs and line breaks become spaces, so a value "a", line break, "b" is written as "a b".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return out;
}

// A section or key name that would not read back as itself (or would start
// a section or comment line) is never written.
bool IsWritableName(const QString &name, bool section)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char(';')))
        return false;
    // A section name with "]" or a key with "=" would be cut short when read back.
    if (section ? t.contains(QLatin1Char(']')) : t.contains(QLatin1Char('=')))
        return false;
    for (QChar c : t) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// A value enclosed in matching quotes loses them when read; this is how a
// value keeps white space at its ends ("Local directory: ").
QString Unquote(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The text to write for a value so that reading it gives the value back.
QString Quoted(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    // Quotes are added when the value has white space at an end or is itself enclosed in matching
    // quotes, which reading would strip: the value 'a' with its quotes is written inside double
    // quotes and reads back whole.
    const bool needsQuotes = value.trimmed() != value
        || ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.size() >= 2 && value.back() == first);
    return needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

} // namespace

int ParseIniInteger(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    bool parsed = !t.isEmpty();
    for (QChar c : t) {
        // Only ASCII digits count, and hex letters only after a hex prefix; any other character
        // makes the whole text invalid rather than cutting it short.
        if (!(c.isDigit() && c.unicode() < 0x80) && !(base == 16 && QStringLiteral("abcdefABCDEF").contains(c)))
            parsed = false;
    }
    qint64 value = 0;
    if (parsed) {
        bool convOk = false;
        // "$FF000000" gives the pattern 0xFF000000, read as the 32-bit value -16777216;
        // "-2147483648" is the most negative accepted, and "0x1FFFFFFFF" fails as too big.
        const qulonglong magnitude = t.toULongLong(&convOk, base);
        // Hexadecimal text may spell the bit pattern of a negative number
        // ("$FF000000"), as colours are written.
        if (!convOk)
            parsed = false;
        else if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull)
            value = static_cast<qint32>(static_cast<quint32>(magnitude));
        else if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            parsed = false;
        else
            value = negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
    }
    if (ok)
        *ok = parsed;
    // A text that does not parse gives 0 and *ok false; ReadInteger then falls back to its
    // default.
    return parsed ? static_cast<int>(value) : 0;
}

TIniFile::TIniFile(const QString &fileName)
    : m_fileName(fileName)
{
    QFile file(fileName);
    // A file that cannot be opened, a missing one included, parses as empty, and saving creates
    // it.
    if (file.open(QIODevice::ReadOnly))
        Parse(DecodeFile(file.readAll()));
    else
        Parse(QString());
}

void TIniFile::Parse(const QString &text)
{
    m_sections.clear();
    // Lines before the first header go to this nameless block, which FindSection never returns.
    m_sections.push_back(Section{});
    const QStringList rawLines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rawLines.size(); ++i) {
        QString raw = rawLines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        if (i == rawLines.size() - 1 && raw.isEmpty())
            break; // the final line break ends the last line, it starts none
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            Section s;
            int close = trimmed.indexOf(QLatin1Char(']'));
            // A header without "]" takes the rest of the line as its name: "[Main" names Main, and
            // "[A]x" names A.
            s.name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            s.headerText = raw;
            m_sections.push_back(std::move(s));
            continue;
        }
        Line line;
        line.text = raw;
        const int eq = raw.indexOf(QLatin1Char('='));
        // A line starting with ";" is a comment even when it holds "="; lines that are neither
        // stay as text to be written back.
        if (eq >= 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            line.isPair = true;
            line.key = raw.left(eq).trimmed();
            // Only the first "=" splits, so "a=b=c" gives key a and value b=c.
            line.value = Unquote(raw.mid(eq + 1).trimmed());
        }
        m_sections.back().lines.push_back(std::move(line));
    }
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    // The leading block has no name and is never found by one.
    for (size_t i = 1; i < m_sections.size(); ++i) {
        if (SameName(m_sections[i].name, name))
            return &m_sections[i];
    }
    return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

const TIniFile::Line *TIniFile::FindLine(const QString &section, const QString &key) const
{
    // No key has an empty name: one cannot be written, so a hand-made
    // "= value" line answers to no name either.
    if (key.trimmed().isEmpty())
        return nullptr;
    const Section *s = FindSection(section);
    if (!s)
        return nullptr;
    for (const Line &line : s->lines) {
        if (line.isPair && SameName(line.key, key))
            return &line;
    }
    return nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Line *line = FindLine(section, key);
    if (!line)
        return def;
    return line->value.left(MaxValueLength);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const Line *line = FindLine(section, key);
    if (!line)
        return def;
    bool ok = false;
    const int value = ParseIniInteger(line->value.left(MaxValueLength), &ok);
    return ok ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // Any integer other than 0 is true; a value that is not an integer gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (!IsWritableName(section, true) || !IsWritableName(key, false))
        return;
    const QString safe = SafeValue(value);
    const QString written = Quoted(safe);
    Section *s = FindSection(section);
    if (!s)
        s = &AppendSection(section);
    for (Line &line : s->lines) {
        if (line.isPair && SameName(line.key, key)) {
            // The key keeps its spelling in the file; rewriting a line with its own value leaves
            // m_modified unset, so Save() writes nothing.
            const QString text = line.key + QLatin1Char('=') + written;
            if (line.text != text || line.value != safe) {
                line.text = text;
                line.value = safe;
                m_modified = true;
            }
            return;
        }
    }
    Line line;
    line.isPair = true;
    line.key = key.trimmed();
    line.value = safe;
    line.text = line.key + QLatin1Char('=') + written;
    // Keep the blank lines that separate this section from the next one.
    auto at = s->lines.end();
    // For lines "a=1", blank, blank, the new pair goes in at the second position, before the
    // blanks.
    while (at != s->lines.begin() && std::prev(at)->text.trimmed().isEmpty())
        --at;
    s->lines.insert(at, std::move(line));
    m_modified = true;
}

TIniFile::Section &TIniFile::AppendSection(const QString &section)
{
    // A blank line before a new section keeps the file easy to edit by hand.
    Section &last = m_sections.back();
    const bool fileEmpty = m_sections.size() == 1 && last.lines.empty();
    // A blank line goes before the new header unless the file is still empty or the last section
    // already ends with one; a section holding no lines gets one too.
    if (!fileEmpty && (last.lines.empty() || !last.lines.back().text.trimmed().isEmpty()))
        last.lines.push_back(Line{});
    Section fresh;
    fresh.name = section.trimmed();
    fresh.headerText = QLatin1Char('[') + fresh.name + QLatin1Char(']');
    m_sections.push_back(std::move(fresh));
    m_modified = true;
    return m_sections.back();
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (size_t i = 1; i < m_sections.size(); ++i) {
        const QString &name = m_sections[i].name;
        bool seen = false;
        // Sections whose names differ only in case are listed once, under the spelling met first.
        for (const QString &n : std::as_const(names))
            seen = seen || SameName(n, name);
        if (!seen)
            names << name;
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = FindSection(section)) {
        for (const Line &line : s->lines) {
            if (line.isPair)
                keys << line.key;
        }
    }
    return keys;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const
{
    QStringList values;
    if (const Section *s = FindSection(section)) {
        for (const Line &line : s->lines) {
            if (line.isPair)
                values << line.value.left(MaxValueLength);
        }
    }
    return values;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindLine(section, key) != nullptr;
}

void TIniFile::EraseSection(const QString &section)
{
    // Every section of that name goes, duplicates included, while the lookups elsewhere only ever
    // reach the first.
    for (size_t i = 1; i < m_sections.size();) {
        if (SameName(m_sections[i].name, section)) {
            m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(i));
            m_modified = true;
        } else {
            ++i;
        }
    }
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = FindSection(section);
    if (!s)
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (it->isPair && SameName(it->key, key)) {
            // Only the first matching key is removed; a duplicate further down then becomes the
            // one read.
            s->lines.erase(it);
            m_modified = true;
            return;
        }
    }
}

void TIniFile::WriteList(const QString &section, const QStringList &list, const QString &prefix)
{
    // The whole section is replaced, so entries of a longer earlier list do not linger; with
    // prefix "Item" the list a, b becomes Item1=a and Item2=b in a section appended at the end.
    EraseSection(section);
    if (list.isEmpty()) {
        // An empty list still leaves its (empty) section behind.
        AppendSection(section);
        return;
    }
    for (int i = 0; i < list.size(); ++i)
        WriteString(section, prefix + QString::number(i + 1), list[i]);
}

bool TIniFile::Save()
{
    return m_modified ? SaveAlways() : true;
}

bool TIniFile::SaveAlways()
{
    QString text;
    for (const Section &s : m_sections) {
        // The leading block has no header text, so it is written as its lines alone.
        if (!s.headerText.isEmpty())
            text += s.headerText + QLatin1Char('\n');
        for (const Line &line : s.lines)
            text += line.text + QLatin1Char('\n');
    }
    if (!SaveFileAtomically(m_fileName, text.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // Cleared only after a successful write, so a later Save() tries again after a failure.
    m_modified = false;
    return true;
}
