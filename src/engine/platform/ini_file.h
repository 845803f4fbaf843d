#pragma once

// Private-profile INI access, with one set of rules for every INI file of the
// program (settings file, site files, language files).
//
// The whole file is read into memory when the object is created; reads and
// writes then work on that copy and Save() writes it back. Lines we do not
// understand (comments, blank lines, text before the first section, lines
// without "=") are kept where they are, so a hand-edited file survives a save.
// Sections and keys are matched without regard to case. Files are UTF-8; a
// file that is not valid UTF-8 is decoded as GB18030 (files written on Chinese
// systems). Save() writes UTF-8 to a temporary file and renames it over the
// original, with mode 0600 because these files may hold scrambled passwords.
// A missing or unreadable file reads as empty. Values are trimmed when read;
// a value enclosed in matching quotes is read without them, which is how a
// text keeps white space at its ends, and the writer quotes such values.

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return m_fileName; }

    // Values are read with at most 2047 characters; a key present with an
    // empty value reads as "", not as the default.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal with "0x" or "$"; anything else yields def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Any integer other than 0 is true; missing or unparsable yields def.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // A new key goes to the end of its section, a new section to the end of
    // the file. Line breaks and other control characters in a value would
    // split the line, so they are written as spaces. A section or key name
    // that could not be read back as itself ("=" in a key, a line break, a
    // leading "[" or ";") is not written at all.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value); // "1" / "0"

    QStringList ReadSections() const;                       // in file order
    QStringList ReadSection(const QString &section) const;  // key names in file order
    // Values of all "key=value" lines of a section in file order: everything
    // after the first "=" (this is how list sections are loaded).
    QStringList ReadSectionValues(const QString &section) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // List sections: ReadList clears nothing itself, it returns the values in
    // file order; WriteList erases the section and writes prefix + 1, 2, ...
    QStringList ReadList(const QString &section) const { return ReadSectionValues(section); }
    void WriteList(const QString &section, const QStringList &list, const QString &prefix);

    bool Modified() const { return m_modified; }
    // Writes the file atomically when anything changed; true on success (or
    // when there was nothing to write).
    bool Save();
    // Writes the file even when nothing changed.
    bool SaveAlways();

private:
    struct Line
    {
        QString text;     // the line as it stands in the file (or as we wrote it)
        QString key;      // trimmed key, empty for lines that are not "key=value"
        QString value;    // trimmed value
        bool isPair = false;
    };
    struct Section
    {
        QString name;        // empty for the lines before the first header
        QString headerText;  // header line as read; empty for the leading block
        std::vector<Line> lines;
    };

    void Parse(const QString &text);
    Section &AppendSection(const QString &section);
    const Section *FindSection(const QString &name) const;
    Section *FindSection(const QString &name);
    const Line *FindLine(const QString &section, const QString &key) const;

    QString m_fileName;
    std::vector<Section> m_sections;
    bool m_modified = false;
};

// Integer parsing with the INI rules: optional sign, decimal or "0x"/"$"
// hexadecimal, 32-bit range; ok tells whether it parsed.
int ParseIniInteger(const QString &text, bool *ok);
