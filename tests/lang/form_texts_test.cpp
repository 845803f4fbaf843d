/*
 * Checks the table of window texts that a language file can set, and how those texts are chosen at
 * run time. FormTextRows() lists rows that each take their text from an ini key or from a
 * string-table message, with the element, kind and index every row writes to. FormTextsToApply
 * turns the loaded language, or a given ini file, into the texts a window should set. The LangTest
 * fixture supplies a language directory, a settings file and the shipped English file.
 * SwitchLanguage, Choose, SetLanguageLocale and LoadLanguage change what later calls read.
 */
#include "lang/form_texts.h"
#include "lang_fixture.h"
#include "platform/ini_file.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <tuple>

namespace {

// Matches the range from U+3000 to U+9FFF and the full-width forms from U+FF00 to U+FFEF, to
// detect text left in Chinese; the regex is static, so it is compiled only once.
bool HasCjk(const QString &text)
{
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(cjk);
}

// Names a row in messages and duplicate checks as section/key, or for a keyless row as section/=
// followed by StrKey of its message.
QString RowName(const TFormTextRow &row)
{
    return QString::fromLatin1(row.section) + u'/'
           + (row.key ? QString::fromLatin1(row.key) : u'=' + StrKey(row.message));
}

// Linear search for the keyed row of a section; both names are compared exactly and
// case-sensitively, keyless rows never match, and nullptr means no such row.
const TFormTextRow *FindRow(const char *section, const char *key)
{
    for (const TFormTextRow &row : FormTextRows())
        if (row.key && qstrcmp(row.section, section) == 0 && qstrcmp(row.key, key) == 0)
            return &row;
    return nullptr;
}

TEST(FormTextRows, CoverEveryWindowWithWellFormedTargets)
{
    // The sections must appear in exactly this order, ending with the one named by
    // CountdownSection.
    EXPECT_EQ(FormTextSections(),
              QStringList({"main_form", "transfer_form", "site_form", "schedule_form", "dial_form",
                           "fileinfo_form", "select_form", "passwd_form", "report_form", "modi_form",
                           "filter_form", "about_form", CountdownSection}));
    QSet<QString> names;
    QSet<QString> bound; // section, element, kind, index: each set by one row only
    for (const TFormTextRow &row : FormTextRows()) {
        const QString name = RowName(row).toLower(); // keys are matched without case
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        // A keyless row must name a real message, and a keyed row must hold STR_COUNT, so every
        // row draws its text from exactly one source.
        EXPECT_EQ(row.key == nullptr, row.message != STR_COUNT) << name.toStdString();
        ASSERT_FALSE(row.targets.empty()) << name.toStdString();
        for (const TFormTarget &t : row.targets) {
            const bool numbered = t.kind == FormTextKind::Column || t.kind == FormTextKind::Item;
            // Columns and list items are addressed from index 1; every other kind must keep an
            // index below 1.
            EXPECT_EQ(numbered, t.index >= 1) << name.toStdString();
            // Only a window-caption target has an empty element name; every other kind must name
            // an element.
            EXPECT_EQ(t.kind == FormTextKind::WindowCaption, *t.element == 0) << name.toStdString();
            // The slot joins section, element, kind number and index, so two rows writing the same
            // property of the same element collide here.
            const QString slot = QStringLiteral("%1/%2/%3/%4")
                                     .arg(row.section, t.element)
                                     .arg(int(t.kind))
                                     .arg(t.index);
            EXPECT_FALSE(bound.contains(slot)) << slot.toStdString();
            bound.insert(slot);
        }
    }
}

TEST(FormTextRows, BindKeysThatServeSeveralElements)
{
    struct Case
    {
        const char *section, *key;
        std::vector<std::tuple<QString, FormTextKind, int>> targets;
    };
    using K = FormTextKind;
    // Each case lists one key's targets in table order. site_form's tab2_caption5 alone sets six
    // button captions, and one main_form key sets both an action's caption and its hint.
    const Case cases[] = {
        {"site_form", "tab2_caption5",
         {{"btnaddskip", K::Caption, 0}, {"Button12", K::Caption, 0}, {"Button9", K::Caption, 0},
          {"Button1", K::Caption, 0}, {"Button3", K::Caption, 0}, {"Button7", K::Caption, 0}}},
        {"main_form", "menu_file_scheduleupload",
         {{"acttime", K::ActionCaption, 0}, {"acttime", K::ActionHint, 0}}},
        {"main_form", "menu_file_exit_hint", {{"mfileexit", K::MenuHint, 0}}},
        {"transfer_form", "column5", {{"uplist", K::Column, 5}}},
        {"transfer_form", "pmlist_itme72", {{"pmdeleteall", K::MenuCaption, 0}}},
        {"site_form", "tab_caption3", {{"TabSheet3", K::Caption, 0}}},
        {"site_form", "tab3_caption9", {{"chgfilename", K::Item, 2}}},
        {"site_form", "tab3_passive", {{"chkpassive", K::Caption, 0}}},
        {"schedule_form", "rdi_network", {{"connecttype", K::Item, 2}}},
        {"report_form", "btn_all_hint", {{"tbnall", K::ToolHint, 0}}},
    };
    for (const Case &c : cases) {
        const TFormTextRow *row = FindRow(c.section, c.key);
        ASSERT_NE(row, nullptr) << c.key;
        std::vector<std::tuple<QString, FormTextKind, int>> targets;
        for (const TFormTarget &t : row->targets)
            targets.emplace_back(QString::fromLatin1(t.element), t.kind, t.index);
        // Tuples compare element by element, so both the targets and their order must match.
        EXPECT_EQ(targets, c.targets) << c.key;
    }
    EXPECT_EQ(FindRow("transfer_form", "column4"), nullptr) << "the percentage column has no key";
    // Only keys of our own carry a built-in text.
    const QStringList ownKeys{"tab3_passive", "menu_file_clearlog", "menu_file_clearlog_hint",
                              "tray_show", "tray_about", "tray_tip", "tray_exit",
                              "tab1_tls", "tls_item1", "tls_item2", "tls_item3"};
    // A row carries a built-in text exactly when it is keyed and its key is in ownKeys; this list
    // match is case-sensitive.
    for (const TFormTextRow &row : FormTextRows())
        EXPECT_EQ(row.builtin != nullptr, row.key && ownKeys.contains(QLatin1String(row.key)))
            << RowName(row).toStdString();
    EXPECT_TRUE(HasCjk(QString::fromUtf8(FindRow("site_form", "tab3_passive")->builtin)));
}

TEST_F(LangTest, ShippedEnglishTranslatesEveryWindowKey)
{
    // Every keyed row must exist in the shipped English file with a non-empty value free of CJK
    // characters; a missing key stops the test at once.
    const TIniFile english(ShippedEnglish());
    for (const TFormTextRow &row : FormTextRows()) {
        if (!row.key)
            continue;
        const std::string name = RowName(row).toStdString();
        ASSERT_TRUE(english.ValueExists(row.section, row.key)) << name;
        const QString text = english.ReadString(row.section, row.key, "");
        EXPECT_FALSE(text.isEmpty()) << name;
        EXPECT_FALSE(HasCjk(text)) << name;
    }
    // Nothing anywhere in the file is left in Chinese.
    for (const QString &section : english.ReadSections())
        for (const QString &line : english.ReadSectionValues(section))
            EXPECT_FALSE(HasCjk(line)) << line.toStdString();
}

// The texts a window shows after applying a language: current texts by
// element, kind and index, changed only where a text is given.
using Shown = QHash<QString, QString>;
// A later text overwrites an earlier one under the same element/kind/index key, and entries not
// named in texts keep their previous value.
void Apply(Shown &shown, const std::vector<TFormText> &texts)
{
    for (const TFormText &t : texts)
        shown[QStringLiteral("%1/%2/%3").arg(t.element).arg(int(t.kind)).arg(t.index)] = t.text;
}

TEST_F(LangTest, MissingKeyLeavesThePreviousText)
{
    const QString a = LangDir() + "a.lng";
    const QString b = LangDir() + "b.lng";
    WriteFile(a, "[comment]\ncaption=A\n[strings]\nSTR_OK=a-ok\n"
                 "[main_form]\nmenu_file=A-File\nmenu_view=A-View\n");
    // File b spells its section and one key in capitals, so the lookup must ignore case; it also
    // holds menu_lang with an empty value.
    WriteFile(b, "[comment]\ncaption=B\n[strings]\nSTR_OK=b-ok\n"
                 "[MAIN_FORM]\nMENU_VIEW=B-View\nmenu_lang=\n");
    // Keys follow Apply's element/kind/index format, e.g. menufile, the menu-caption kind number,
    // and 0.
    const QString file = QStringLiteral("menufile/%1/0").arg(int(FormTextKind::MenuCaption));
    const QString view = QStringLiteral("menuview/%1/0").arg(int(FormTextKind::MenuCaption));
    const QString lang = QStringLiteral("menulang/%1/0").arg(int(FormTextKind::MenuCaption));
    // mpreport is absent from the starting map; it only gets a text from a message row once a
    // language is applied.
    const QString none = QStringLiteral("mpreport/%1/0").arg(int(FormTextKind::MenuCaption));
    Shown shown{{file, "built-in file"}, {view, "built-in view"}, {lang, "built-in lang"}};

    EXPECT_TRUE(FormTextsToApply("main_form").empty()) << "no language: built-in texts stay";

    // With a loaded, its two keys replace the built-in texts, while menulang, which a lacks, keeps
    // its built-in text.
    ASSERT_TRUE(SwitchLanguage(a, "A"));
    Apply(shown, FormTextsToApply("main_form"));
    EXPECT_EQ(shown[file], "A-File");
    EXPECT_EQ(shown[view], "A-View");
    EXPECT_EQ(shown[lang], "built-in lang");
    EXPECT_EQ(shown[none], Str(STR_NONE)) << "message rows follow the string table";

    ASSERT_TRUE(SwitchLanguage(b, "B"));
    Apply(shown, FormTextsToApply("main_form"));
    EXPECT_EQ(shown[file], "A-File") << "B lacks the key: A's text stays";
    EXPECT_EQ(shown[view], "B-View");
    EXPECT_EQ(shown[lang], "") << "a key present with an empty value empties the text";

    // A section with one key renames every element bound to it, and the
    // message texts of the buttons come from the string table.
    TIniFile site(LangDir() + "site.lng");
    // Passing a separate TIniFile makes FormTextsToApply read its keys from that file, yet the
    // button messages still come from the current string table, where b's STR_OK gives b-ok.
    site.WriteString("site_form", "tab2_caption5", "Plus");
    QStringList given;
    for (const TFormText &t : FormTextsToApply("site_form", &site))
        given << QString::fromLatin1(t.element) + u'=' + t.text;
    EXPECT_EQ(given, QStringList({"btnaddskip=Plus", "Button12=Plus", "Button9=Plus", "Button1=Plus",
                                  "Button3=Plus", "Button7=Plus", "btnok=b-ok",
                                  "btncancel=" + Str(STR_CANCEL), "btnapply=" + Str(STR_APPLY)}));
}

TEST_F(LangTest, CountdownButtonsTakeMessagesWithoutALanguage)
{
    // With no language loaded, only the countdown section yields texts: its two buttons take the
    // built-in message strings, while site_form yields nothing.
    ASSERT_FALSE(LanguageAvailable());
    const std::vector<TFormText> texts = FormTextsToApply(CountdownSection);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].element, "Button1");
    EXPECT_EQ(texts[0].text, QStringLiteral("确定"));
    EXPECT_EQ(texts[1].text, QStringLiteral("取消"));
    EXPECT_TRUE(FormTextsToApply("site_form").empty());
}

TEST_F(LangTest, FirstStartFollowsTheSystemLocaleUntilTheUserChooses)
{
    const QString mine = LangDir() + "mine.lng";
    WriteFile(mine, "[comment]\ncaption=Mine\n[strings]\nSTR_OK=mine-ok\n");
    // NoFile removes the settings file, NoChoice leaves the language entries empty, and the two
    // Chose cases record a file through Choose.
    enum Settings { NoFile, NoChoice, ChoseMine, ChoseEnglish };
    struct Case
    {
        QLocale locale;
        Settings settings;
        QString file; // "" for the built-in texts; "english" for the shipped file
        QString ok;
    };
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QLocale tw(QLocale::Chinese, QLocale::Taiwan);
    const QLocale de(QLocale::German, QLocale::Germany);
    // Every locale outside Chinese, including C and German, falls back to the shipped English
    // file; Chinese for China or Taiwan keeps the built-in texts; a recorded choice wins over the
    // locale.
    const Case cases[] = {
        {en, NoFile, "english", "OK"},
        {en, NoChoice, "english", "OK"},
        {QLocale::c(), NoChoice, "english", "OK"},
        {de, NoChoice, "english", "OK"},
        {zh, NoFile, "", QStringLiteral("确定")},
        {tw, NoChoice, "", QStringLiteral("确定")},
        {en, ChoseMine, mine, "mine-ok"},
        {zh, ChoseMine, mine, "mine-ok"},
        {zh, ChoseEnglish, "english", "OK"},
    };
    for (const Case &c : cases) {
        const std::string name = c.locale.name().toStdString() + " settings " + std::to_string(c.settings);
        QFile::remove(SettingsFile());
        if (c.settings == NoChoice)
            WriteFile(SettingsFile(), "[common]\ndefaultlang=\ndefaultlangfile=\nlasttime=1\n");
        if (c.settings == ChoseMine)
            Choose(mine, "Mine");
        if (c.settings == ChoseEnglish)
            Choose(ShippedEnglish(), "English");
        QFile before(SettingsFile());
        // The settings are snapshotted, or marked absent, so the check after loading can show that
        // loading never writes them.
        const QByteArray settings = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray("absent");

        SetLanguageLocale(c.locale);
        LoadLanguage();
        // The expected English path is the file FirstStartLanguageFile picks for an English
        // locale.
        const QString expected = c.file == "english" ? FirstStartLanguageFile(en) : c.file;
        EXPECT_EQ(LangFileName(), expected) << name;
        EXPECT_EQ(Str(STR_OK), c.ok) << name;
        EXPECT_EQ(LanguageAvailable(), !expected.isEmpty()) << name;
        if (c.file == "english") {
            EXPECT_TRUE(expected.endsWith("/english.lng")) << name;
            EXPECT_EQ(DefaultLang(), "English") << name;
            EXPECT_EQ(LangText("main_form", "list_column_1", "?"), "Site name") << name;
        }
        QFile after(SettingsFile());
        EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray("absent"), settings)
            << name << ": the settings are left as they were";
    }

    // Choosing the language already in use from the menu makes it the
    // user's choice without reloading anything.
    QFile::remove(SettingsFile());
    SetLanguageLocale(en);
    LoadLanguage();
    const QString english = LangFileName();
    // Switching to the file already loaded returns false, since nothing is reloaded, yet it still
    // records that file as defaultlangfile.
    EXPECT_FALSE(SwitchLanguage(english, "English"));
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("common", "defaultlangfile", ""), english);
    SetLanguageLocale(zh);
    LoadLanguage();
    EXPECT_EQ(Str(STR_OK), "OK") << "the choice wins over the locale";
}

} // namespace
