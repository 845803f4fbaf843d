#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "gui/support/visible_texts.h"
#include "lang/lang_fixture.h"
#include "platform/ini_file.h"

#include <QTemporaryDir>
#include <QWidget>

// Every built window against its form-text table and the shipped English
// file: the names the table binds exist, English leaves no Chinese text
// behind, and a key a file lacks keeps the text the window had.
namespace {

class FormTextWindows : public LangTest, public ::testing::WithParamInterface<TBuiltWindow>
{
protected:
    std::unique_ptr<QWidget> Make()
    {
        EXPECT_TRUE(m_data.isValid());
        return GetParam().make(m_data.path());
    }
    QTemporaryDir m_data;
};

TEST_P(FormTextWindows, EveryElementOfTheTableExists)
{
    auto window = Make();
    const QStringList missing = MissingFormElements(window.get(), QString::fromLatin1(GetParam().section));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u", ").toStdString();
}

TEST_P(FormTextWindows, EnglishLeavesNoChineseText)
{
    Choose(ShippedEnglish(), QStringLiteral("English"));
    LoadLanguage();
    auto window = Make();
    ApplyFormTexts(window.get(), QString::fromLatin1(GetParam().section));
    window->show();
    // The language menu names each language in its own script.
    QStringList languageNames;
    for (const TLangFile &lang : AvailableLanguages())
        languageNames << lang.caption;
    for (const QString &text : VisibleTexts(window.get()))
        EXPECT_FALSE(HasCjk(text) && !languageNames.contains(text)) << text.toStdString();
}

TEST_P(FormTextWindows, AKeyMissingFromTheFileKeepsThePreviousText)
{
    Choose(ShippedEnglish(), QStringLiteral("English"));
    LoadLanguage();
    auto window = Make();
    const QString section = QString::fromLatin1(GetParam().section);
    ApplyFormTexts(window.get(), section);
    const QStringList english = VisibleTexts(window.get());

    // A second language that translates only the section's first key.
    const char *firstKey = nullptr;
    for (const TFormTextRow &row : FormTextRows())
        if (row.key && section == QLatin1String(row.section)) {
            firstKey = row.key;
            break;
        }
    if (!firstKey)
        GTEST_SKIP() << "the window takes message texts only";
    const QString partial = m_data.filePath(QStringLiteral("partial.lng"));
    WriteFile(partial, "[comment]\ncaption=Partial\n[" + section.toUtf8() + "]\n" + firstKey
                           + "=Only this\n");
    TIniFile file(partial);
    ApplyTexts(window.get(), FormTextsToApply(section, &file));
    const QStringList after = VisibleTexts(window.get());
    EXPECT_TRUE(after.contains(QStringLiteral("Only this")));
    EXPECT_EQ(after.size(), english.size());
    for (const QString &text : after)
        EXPECT_TRUE(text == QLatin1String("Only this") || english.contains(text)) << text.toStdString();
}

std::string WindowName(const ::testing::TestParamInfo<TBuiltWindow> &info)
{
    std::string name = info.param.section;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Built, FormTextWindows, ::testing::ValuesIn(BuiltWindows()), WindowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FormTextWindows);

} // namespace
