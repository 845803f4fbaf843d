/*
 * Tests the string table through the LangTest fixture. It covers the built-in texts keyed by
 * StrId, language files chosen in the settings file and read by LoadLanguage, the shipped English
 * file, the list of offered languages and the placeholder filler StrFormat. Each test starts on a
 * Chinese locale with no language chosen, so Str returns the built-in texts until a test writes a
 * .lng file, records it with Choose and calls LoadLanguage. SwitchLanguage both writes the choice
 * and reloads. Keys and sections match without regard to case, as str_ok and MAIN_FORM show below.
 */
#include "lang_fixture.h"
#include "platform/ini_file.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>

namespace {

// Collects the %d and %s markers of a text in their order, so two texts can be compared for the
// same placeholders in the same sequence. For example, "%d files, %dK" gives ["%d", "%d"].
QStringList Placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression re(QStringLiteral("%[ds]"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

TEST_F(LangTest, BuiltInTableHoldsEveryKeyOnce)
{
    QSet<QString> keys;
    // Walks every StrId from 0 to STR_COUNT - 1, which takes the enumerators to be contiguous from
    // zero.
    for (int i = 0; i < STR_COUNT; ++i) {
        const auto id = static_cast<StrId>(i);
        EXPECT_TRUE(StrKey(id).startsWith("STR_"));
        EXPECT_FALSE(BuiltinStr(id).isEmpty()) << StrKey(id).toStdString();
        // Keys are uppercased, so two keys that differ only in case count as one; the size check
        // after the loop then proves that each key occurs once.
        keys.insert(StrKey(id).toUpper());
    }
    EXPECT_EQ(keys.size(), int(STR_COUNT));
    // The floor makes a table cut short fail here even when the keys it keeps are unique.
    EXPECT_GE(int(STR_COUNT), 90);
    // Enumerators and keys line up (spot checks across the table).
    EXPECT_EQ(StrKey(STR_OK), "STR_OK");
    EXPECT_EQ(StrKey(STR_RASCS_LogonNetwork), "STR_RASCS_LogonNetwork");
    EXPECT_EQ(StrKey(STR_ConnectTimeOut), "STR_ConnectTimeOut");
    EXPECT_EQ(StrKey(STR_DELFILE), "STR_DELFILE");
    // Pins the position of one enumerator, so an enumerator inserted or removed before it shows up
    // as a failure.
    EXPECT_EQ(int(STR_DELFILE), 89);
}

TEST_F(LangTest, NoLanguageChosenGivesTheBuiltInTexts)
{
    // The fixture's Chinese locale and the absence of a settings file leave the built-in texts
    // active.
    EXPECT_EQ(Str(STR_OK), QStringLiteral("确定"));
    EXPECT_EQ(Str(STR_NEWSITE), QStringLiteral("新站点"));
    EXPECT_EQ(Str(STR_LOCALDIR), QStringLiteral("本地目录: "));
    EXPECT_EQ(Str(STR_REMOTEDIRCHANGED),
              QStringLiteral("保存的服务器目录文件与服务器目录不一致\r\n要重新读取服务器目录信息！"));
    EXPECT_EQ(Str(STR_INVALIDHOSTADDRESS), QStringLiteral("地址前不应加\"http://\"或\"ftp://\""));
    EXPECT_EQ(Str(STR_FILESNEEDUPLOAD), QStringLiteral("需上传文件 %d 个，大小 %dK"));
    // With no file in use, no language is reported, the file name is empty and the form font falls
    // back to the built-in name at size 9.
    EXPECT_FALSE(LanguageAvailable());
    EXPECT_EQ(LangFileName(), "");
    EXPECT_EQ(FormFontName(), QStringLiteral("宋体"));
    EXPECT_EQ(FormFontSize(), 9);
}

TEST_F(LangTest, PartialLanguageFileKeepsBuiltInTextsForMissingKeys)
{
    const QString path = LangDir() + "partial.lng";
    // The lowercase key str_ok still matches STR_OK. STR_CANCEL is present with an empty value,
    // and font_name is absent, so only the font size comes from the file.
    WriteFile(path, "[comment]\ncaption=Partial\n[form]\nfont_size=12\n[strings]\nstr_ok=Okay\nSTR_CANCEL=\n");
    Choose(path, "Partial");
    LoadLanguage();
    EXPECT_TRUE(LanguageAvailable());
    EXPECT_EQ(DefaultLang(), "Partial");
    EXPECT_EQ(Str(STR_OK), "Okay");
    EXPECT_EQ(Str(STR_CANCEL), "") << "present but empty gives an empty text";
    // STR_APPLY is not in the file, so its built-in text stays.
    EXPECT_EQ(Str(STR_APPLY), QStringLiteral("应用"));
    EXPECT_EQ(FormFontName(), QStringLiteral("宋体"));
    EXPECT_EQ(FormFontSize(), 12);
}

TEST_F(LangTest, VanishedLanguageFileFallsBackToBuiltIns)
{
    const QString path = LangDir() + "gone.lng";
    WriteFile(path, "[comment]\ncaption=Gone\n[form]\nfont_name=Serif\nfont_size=14\n[strings]\nSTR_OK=Yes\n");
    Choose(path, "Gone");
    LoadLanguage();
    ASSERT_EQ(Str(STR_OK), "Yes");
    ASSERT_EQ(FormFontName(), "Serif");
    // The settings still name the removed file, so the second LoadLanguage must notice it is gone
    // and restore the built-in texts and font instead of keeping what was loaded before.
    QFile::remove(path);
    LoadLanguage();
    EXPECT_FALSE(LanguageAvailable());
    EXPECT_EQ(Str(STR_OK), QStringLiteral("确定"));
    EXPECT_EQ(FormFontName(), QStringLiteral("宋体"));
    EXPECT_EQ(FormFontSize(), 9);
    // Window texts also return the caller's default once no file is active.
    EXPECT_EQ(LangText("main_form", "caption", "built-in"), "built-in");
}

TEST_F(LangTest, ShippedEnglishTranslatesEveryKeyKeepingPlaceholders)
{
    // The file is read directly as an ini file rather than through LoadLanguage, so a built-in
    // fallback cannot hide a key that is missing from it.
    const TIniFile english(ShippedEnglish());
    EXPECT_EQ(LanguageName(ShippedEnglish()), "English");
    for (int i = 0; i < STR_COUNT; ++i) {
        const auto id = static_cast<StrId>(i);
        ASSERT_TRUE(english.ValueExists("strings", StrKey(id))) << StrKey(id).toStdString();
        const QString text = english.ReadString("strings", StrKey(id), "");
        EXPECT_FALSE(text.isEmpty()) << StrKey(id).toStdString();
        // StrFormat fills placeholders by position, so a translation must keep the same markers in
        // the same order; "%d ... %dK" with {"3", "12"} gives the text checked at the end of this
        // test.
        EXPECT_EQ(Placeholders(text), Placeholders(BuiltinStr(id))) << StrKey(id).toStdString();
    }
    Choose(ShippedEnglish(), "English");
    LoadLanguage();
    EXPECT_EQ(Str(STR_OK), "OK");
    EXPECT_EQ(Str(STR_NEWSITE), "New site");
    // The directory is appended right after these two.
    EXPECT_TRUE(Str(STR_LOCALDIR).endsWith(": "));
    EXPECT_TRUE(Str(STR_REMOTEDIR).endsWith(": "));
    EXPECT_EQ(StrFormat(STR_FILESNEEDUPLOAD, {"3", "12"}), "3 files to upload, 12K in size");
}

TEST_F(LangTest, SwitchWritesTheChoiceAndReloadsOnlyForAnotherLanguage)
{
    const QString path = LangDir() + "x.lng";
    WriteFile(path, "[comment]\ncaption=X\n[strings]\nSTR_OK=x-ok\n");
    EXPECT_TRUE(SwitchLanguage(path, "X"));
    EXPECT_EQ(Str(STR_OK), "x-ok");
    EXPECT_EQ(LangFileName(), path);
    const TIniFile settings(SettingsFile());
    EXPECT_EQ(settings.ReadString("common", "defaultlang", ""), "X");
    EXPECT_EQ(settings.ReadString("common", "defaultlangfile", ""), path);

    // The same language again: the keys are written again, nothing reloads.
    WriteFile(SettingsFile(), "[common]\n");
    WriteFile(path, "[comment]\ncaption=X\n[strings]\nSTR_OK=changed\n");
    EXPECT_FALSE(SwitchLanguage(path, "X"));
    EXPECT_EQ(Str(STR_OK), "x-ok");
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("common", "defaultlangfile", ""), path);

    // A restart reads the choice back.
    LoadLanguage();
    EXPECT_EQ(Str(STR_OK), "changed");
}

TEST_F(LangTest, AvailableLanguagesNeedACaptionAndLangDirWins)
{
    // A .lng file without a [comment] caption is not offered, and a .txt file is not offered even
    // with a caption.
    WriteFile(LangDir() + "nocaption.lng", "[strings]\nSTR_OK=?\n");
    WriteFile(LangDir() + "mine.lng", "[comment]\ncaption=Mine\n");
    WriteFile(LangDir() + "notalang.txt", "[comment]\ncaption=Text\n");
    std::vector<TLangFile> langs = AvailableLanguages();
    QStringList captions;
    for (const TLangFile &l : langs)
        captions << l.caption;
    EXPECT_TRUE(captions.contains("Mine"));
    EXPECT_TRUE(captions.contains("English")) << "the shipped files are offered too";
    EXPECT_FALSE(captions.contains("Text"));
    EXPECT_EQ(captions.size(), int(langs.size()));
    // No entry may come without a caption.
    EXPECT_FALSE(captions.contains(""));

    // A language file of the same name in LangDir replaces the shipped one.
    WriteFile(LangDir() + "english.lng", "[comment]\ncaption=My English\n");
    langs = AvailableLanguages();
    int englishFiles = 0;
    for (const TLangFile &l : langs) {
        // Counts entries by file name, so exactly one english.lng remains and it is the copy in
        // LangDir.
        if (l.path.endsWith("/english.lng")) {
            ++englishFiles;
            EXPECT_EQ(l.path, LangDir() + "english.lng");
        }
    }
    EXPECT_EQ(englishFiles, 1);
}

TEST_F(LangTest, LanguageFileWrittenOnAChineseSystemIsRead)
{
    // The file is encoded as GB18030 rather than UTF-8; both LanguageName and LoadLanguage have to
    // decode it to the same text.
    QStringEncoder gb("GB18030");
    const QString path = LangDir() + "gb.lng";
    WriteFile(path, gb(QStringLiteral("[comment]\ncaption=简体中文\n[strings]\nSTR_OK=好的\n")));
    EXPECT_EQ(LanguageName(path), QStringLiteral("简体中文"));
    Choose(path, QStringLiteral("简体中文"));
    LoadLanguage();
    EXPECT_EQ(Str(STR_OK), QStringLiteral("好的"));
}

TEST_F(LangTest, WindowTextsComeFromTheActiveFile)
{
    const QString path = LangDir() + "w.lng";
    WriteFile(path, "[comment]\ncaption=W\n[main_form]\ncaption=Sites\n");
    // Before any choice, the caller's default comes back.
    EXPECT_EQ(LangText("main_form", "caption", "def"), "def");
    Choose(path, "W");
    LoadLanguage();
    EXPECT_EQ(LangText("MAIN_FORM", "Caption", "def"), "Sites");
    // A key missing from an existing section also gives the default.
    EXPECT_EQ(LangText("main_form", "missing", "def"), "def");
}

// A plain test without the fixture, since StrFormat here works on literal format strings.
TEST(StrFormat, FillsPlaceholdersInOrder)
{
    EXPECT_EQ(StrFormat(QStringLiteral("是否要修改文件%s为%s"), {"a", "b"}), QStringLiteral("是否要修改文件a为b"));
    // "%%" yields a single "%" and is not taken as a placeholder.
    EXPECT_EQ(StrFormat("%d%% of %s", {"50", "x"}), "50% of x");
    // With too few arguments, the unfilled placeholder is left as it is.
    EXPECT_EQ(StrFormat("%s and %s", {"one"}), "one and %s");
    EXPECT_EQ(StrFormat("%s", {"%d"}), "%d") << "arguments are not formatted again";
    // A lone "%" at the end is kept as it is.
    EXPECT_EQ(StrFormat("trailing %", {}), "trailing %");
}

} // namespace
