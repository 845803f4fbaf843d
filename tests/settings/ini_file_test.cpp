/*
 * Tests TIniFile, which parses a file into lines, answers reads from them, edits them in place on
 * write, and replaces the whole file on Save or SaveAlways. The tests cover defaults for a missing
 * file, case-insensitive names, trimming, number and boolean parsing, and keeping unknown lines
 * and their order. They also cover value escaping, refusing names that would not read back, list
 * sections, encoding detection and file permissions.
 */
#include "platform/ini_file.h"
#include "settings_fixture.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

class IniFileTest : public SettingsTest
{
protected:
    // The name is joined without a separator, so ProgramDir() is expected to end with one.
    QString Path() const { return ProgramDir() + QStringLiteral("t.ini"); }
};

TEST_F(IniFileTest, MissingFileReadsAsEmpty)
{
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("a", "b", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("a", "b", 7), 7);
    EXPECT_TRUE(ini.ReadBool("a", "b", true));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndValuesAreTrimmed)
{
    WriteFile(Path(), "[Common]\r\n  Proxy =  host.example  \r\nEmpty=\r\n");
    const TIniFile ini(Path());
    // "[Common]" and "  Proxy " match names of other case, and the value is trimmed at both ends.
    EXPECT_EQ(ini.ReadString("common", "PROXY", "x"), "host.example");
    // Present but empty is "", not the default.
    EXPECT_EQ(ini.ReadString("COMMON", "empty", "x"), "");
    EXPECT_TRUE(ini.ValueExists("common", "empty"));
    EXPECT_FALSE(ini.ValueExists("common", "missing"));
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseOnly)
{
    WriteFile(Path(), "[Sect]\r\nk=1\r\nab=2\r\nabc=3\r\n\xc3\xa4\xc3\xb6=4\r\nstra\xc3\x9f" "e=5\r\n"
                      "\xf0\x90\x90\x80=6\r\n");
    const TIniFile ini(Path());
    // Each row gives a key and the value it must find, or "-" when it must find nothing. Keys with
    // different length or added spaces never match, and the escaped UTF-8 rows check the same
    // rules beyond ASCII.
    const struct { const char *key; const char *value; } cases[] = {
        {"K", "1"},           {"\xe2\x84\xaa", "1"}, {"AB", "2"},      {"aB", "2"},    {"ABC", "3"},
        {"a", "-"},           {"abcd", "-"},           {"ab ", "-"},      {" ab", "-"},   {"\xc3\x84\xc3\x96", "4"},
        {"STRASSE", "-"},     {"STRA\xc3\x9f" "E", "5"}, {"\xf0\x90\x90\xa8", "6"}, {"\xf0\x90\x90\x80", "6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.ReadString("SECT", QString::fromUtf8(c.key), "-"), QString::fromUtf8(c.value)) << c.key;
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters)
{
    WriteFile(Path(), "[s]\nk=" + QByteArray(3000, 'v') + "\n");
    // 3000 characters are stored, but a read returns only the first 2047.
    EXPECT_EQ(TIniFile(Path()).ReadString("s", "k", "").size(), 2047);
}

TEST_F(IniFileTest, IntegersAndBooleans)
{
    struct Case { const char *text; int asInt; bool asBool; };
    // Integers accept decimal, 0x or 0X hex, and $ hex. Trailing text, an empty value, an
    // out-of-range decimal, a bare "0x" and a fraction all give the default -5. "$FFFFFFFF" wraps
    // to -1. Booleans are true for any nonzero integer and false for 0.
    const Case cases[] = {
        {"42", 42, true},        {"-17", -17, true},   {"0x1F", 31, true},  {"0X1f", 31, true},
        {"$FF", 255, true},      {"0", 0, false},      {"abc", -5, false},  {"12abc", -5, false},
        {"", -5, false},         {"99999999999", -5, false}, {"0x", -5, false}, {"1.5", -5, false},
        {"$FFFFFFFF", -1, true}, {"-2147483648", INT_MIN, true},
    };
    QByteArray text = "[s]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    WriteFile(Path(), text);
    const TIniFile ini(Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        EXPECT_EQ(ini.ReadInteger("s", key, -5), cases[i].asInt) << cases[i].text;
        // Unparsable booleans take the default (false here).
        EXPECT_EQ(ini.ReadBool("s", key, false), cases[i].asBool) << cases[i].text;
    }
    // k6 holds "abc", which is not parsable, so the default decides.
    EXPECT_TRUE(ini.ReadBool("s", "k6", true)) << "unparsable keeps a true default";
}

TEST_F(IniFileTest, WritesKeepUnknownLinesAndOrder)
{
    WriteFile(Path(), "; written by hand\n"
                      "[first]\n"
                      "a=1\n"
                      "just text\n"
                      "\n"
                      "[other]\n"
                      "; comment\n"
                      "x=y\n");
    TIniFile ini(Path());
    ini.WriteString("first", "a", "2");
    ini.WriteString("first", "b", "new");
    ini.WriteString("third", "c", "3");
    ASSERT_TRUE(ini.Save());
    // "a" changes in place. The new key "b" goes after the section's last non-blank line, before
    // the blank one. The new section goes at the end, preceded by a blank line, and comments and
    // stray text stay where they were.
    EXPECT_EQ(ReadFile(Path()), QByteArray("; written by hand\n"
                                           "[first]\n"
                                           "a=2\n"
                                           "just text\n"
                                           "b=new\n"
                                           "\n"
                                           "[other]\n"
                                           "; comment\n"
                                           "x=y\n"
                                           "\n"
                                           "[third]\n"
                                           "c=3\n"));
}

TEST_F(IniFileTest, ValuesThatWouldBreakTheLineOrLoseSpacesRoundTrip)
{
    const QStringList values = {
        "line1\r\n[evil]\r\nkey=1", "  padded  ", "\"quoted\"", "'single'", "a=b=c", "; not a comment",
        "trailing space ", "中文", "\"half",
    };
    {
        TIniFile ini(Path());
        for (int i = 0; i < values.size(); ++i)
            ini.WriteString("s", QStringLiteral("v%1").arg(i), values[i]);
        ASSERT_TRUE(ini.Save());
    }
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadSections(), QStringList{"s"});
    // Each line break in a value becomes one space, so "\r\n" turns into two spaces and no [evil]
    // section appears. All other values must come back exactly as written.
    EXPECT_EQ(ini.ReadString("s", "v0", ""), "line1  [evil]  key=1");
    for (int i = 1; i < values.size(); ++i)
        EXPECT_EQ(ini.ReadString("s", QStringLiteral("v%1").arg(i), "?"), values[i]);
}

TEST_F(IniFileTest, NamesThatWouldNotReadBackAreNotWritten)
{
    TIniFile ini(Path());
    // Keys containing "=", starting with "[" or ";", containing a newline, or consisting of a
    // single space are dropped, and so is a section name containing "]". A "]" inside a key is
    // allowed, and an empty value still writes its key.
    for (const QString &key : {QStringLiteral("a=b"), QStringLiteral("[x"), QStringLiteral(";c"),
                               QStringLiteral("l\nf"), QStringLiteral(" ")})
        ini.WriteString("s", key, "v");
    ini.WriteString("s]", "k", "v");
    ini.WriteString("s", "my]site", "");
    ASSERT_TRUE(ini.Save());
    const TIniFile again(Path());
    EXPECT_EQ(again.ReadSections(), QStringList{"s"});
    EXPECT_EQ(again.ReadSection("s"), QStringList{"my]site"});
}

TEST_F(IniFileTest, HandEditedListLoadsInFileOrderAndIsRenumbered)
{
    WriteFile(Path(), "[ascfileext]\n"
                      "zeta=.php\n"
                      "\n"
                      "; a note\n"
                      "ext1=.asp=x\n"
                      "=.inc\n"
                      "no equals here\n"
                      "[next]\n"
                      "k=v\n");
    TIniFile ini(Path());
    const QStringList list = ini.ReadList("ascfileext");
    // ReadList takes values in file order and ignores blank lines, comments and lines without "=".
    // Key names do not matter, including an empty one. Only the first "=" splits, so ".asp=x"
    // survives.
    EXPECT_EQ(list, (QStringList{".php", ".asp=x", ".inc"}));
    ini.WriteList("ascfileext", list, "ext");
    ASSERT_TRUE(ini.Save());
    const TIniFile again(Path());
    // WriteList replaces the old keys with the given prefix numbered from 1.
    EXPECT_EQ(again.ReadSection("ascfileext"), (QStringList{"ext1", "ext2", "ext3"}));
    EXPECT_EQ(again.ReadList("ascfileext"), list);
    EXPECT_EQ(again.ReadString("next", "k", ""), "v");
}

TEST_F(IniFileTest, EmptyListKeepsItsSection)
{
    TIniFile ini(Path());
    ini.WriteList("filterext", {}, "ext");
    ASSERT_TRUE(ini.Save());
    // An empty list still leaves its section, which is found regardless of case.
    EXPECT_TRUE(TIniFile(Path()).SectionExists("FilterExt"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    WriteFile(Path(), "[a]\nk=1\nj=2\n[b]\nx=1\n[A]\nlate=1\n");
    TIniFile ini(Path());
    ini.DeleteKey("A", "K");
    ini.EraseSection("b");
    ASSERT_TRUE(ini.Save());
    const TIniFile again(Path());
    // "A" finds the first same-named section [a], so "k" is deleted there and "j" remains. The
    // later [A] is not the one edited.
    EXPECT_EQ(again.ReadSection("a"), QStringList{"j"});
    EXPECT_FALSE(again.SectionExists("b"));
}

TEST_F(IniFileTest, RepeatedSavesDoNotGrowTheFile)
{
    // Each round writes the same content to a file reopened from disk, so lists and sections must
    // be replaced rather than added again.
    for (int round = 0; round < 3; ++round) {
        TIniFile file(Path());
        file.WriteString("common", "k", "v");
        file.WriteList("list", {"a", "b"}, "ext");
        file.WriteList("empty", {}, "ext");
        file.WriteString("common", "after", "1");
        ASSERT_TRUE(file.SaveAlways());
    }
    const QByteArray once = ReadFile(Path());
    TIniFile file(Path());
    file.WriteList("list", {"a", "b"}, "ext");
    file.WriteList("empty", {}, "ext");
    ASSERT_TRUE(file.SaveAlways());
    // Rewriting identical lists over an existing file must yield identical bytes.
    EXPECT_EQ(ReadFile(Path()), once);
}

TEST_F(IniFileTest, SavedFileIsPrivateUtf8AndReplacedWhole)
{
    TIniFile ini(Path());
    ini.WriteString("s", "k", "密码");
    ASSERT_TRUE(ini.Save());
    // No group or other permission bits may be set on the saved file.
    EXPECT_EQ(QFileInfo(Path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                 | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The file is UTF-8 with no byte order mark and LF line endings.
    EXPECT_EQ(ReadFile(Path()), QByteArray("[s]\nk=") + QStringLiteral("密码").toUtf8() + "\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(ProgramDir()).entryList(QDir::Files), QStringList{"t.ini"});
}

TEST_F(IniFileTest, SaveIntoMissingDirectoryFailsWithoutCrash)
{
    TIniFile ini(ProgramDir() + QStringLiteral("no/such/dir/t.ini"));
    ini.WriteString("s", "k", "v");
    // Missing parent directories are not created, and Save reports the failure by returning false.
    EXPECT_FALSE(ini.Save());
}

TEST_F(IniFileTest, NonUtf8FileIsReadAsGb18030)
{
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    const QByteArray bytes = gb(QStringLiteral("[strings]\nSTR_OK=确定\n[comment]\ncaption=中文\n"));
    // The encoded bytes differ from UTF-8, so the test really exercises the GB18030 fallback.
    ASSERT_NE(bytes, QStringLiteral("[strings]\nSTR_OK=确定\n").toUtf8());
    WriteFile(Path(), bytes);
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("strings", "STR_OK", ""), QStringLiteral("确定"));
    EXPECT_EQ(ini.ReadString("comment", "caption", ""), QStringLiteral("中文"));
}

TEST_F(IniFileTest, Utf8ByteOrderMarkIsIgnored)
{
    // The mark is dropped, so the first line still parses as a section header.
    WriteFile(Path(), "\xEF\xBB\xBF[s]\nk=v\n");
    EXPECT_EQ(TIniFile(Path()).ReadString("s", "k", ""), "v");
}

TEST_F(IniFileTest, ALineWithoutAKeyAnswersToNoName)
{
    WriteFile(Path(), "[A]\n = 2\n=3\nx=1\n");
    TIniFile ini(Path());
    // " = 2" and "=3" both have an empty key after trimming, yet no name finds them, not even " ",
    // which trims to empty.
    EXPECT_FALSE(ini.ValueExists("a", ""));
    EXPECT_FALSE(ini.ValueExists("a", " "));
    EXPECT_EQ(ini.ReadString("a", "", "def"), "def");
    // An empty name cannot be written either; the file keeps its lines.
    ini.WriteString("a", "", "v");
    EXPECT_FALSE(ini.ValueExists("a", ""));
    // The rejected write left the other keys readable as before.
    EXPECT_EQ(ini.ReadString("a", "x", ""), "1");
}

} // namespace
