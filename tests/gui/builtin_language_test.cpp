#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "gui/support/builtin_language.h"
#include "gui/support/visible_texts.h"
#include "lang/lang_fixture.h"

#include <QTemporaryDir>
#include <QWidget>

// lang/chinese.lng gives the built-in texts back: a user who chose English
// can choose Chinese again from the language menu and sees every window as
// it was built.
namespace {

class BuiltinLanguage : public LangTest
{
protected:
    static QString Shipped() { return QStringLiteral(SITEWARD_SOURCE_LANG_DIR "/chinese.lng"); }
};

TEST_F(BuiltinLanguage, TheShippedFileHoldsEveryBuiltInText)
{
    QFile shipped(Shipped());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray made = BuiltinLanguageFile();
    const QList<QByteArray> want = made.split('\n');
    const QList<QByteArray> have = shipped.readAll().split('\n');
    for (qsizetype i = 0; i < std::max(want.size(), have.size()); ++i) {
        if (want.value(i) != have.value(i)) {
            ADD_FAILURE() << "lang/chinese.lng is out of date with the windows at line " << i + 1 << ": \""
                          << have.value(i).toStdString() << "\" where the windows give \""
                          << want.value(i).toStdString() << "\"; write it again with\n"
                          << "  build/tests/siteward-screens --write-builtin-lng lang/chinese.lng";
            break;
        }
    }
}

TEST_F(BuiltinLanguage, EnglishAndBackGivesEveryWindowItsBuiltInTexts)
{
    for (const TBuiltWindow &built : BuiltWindows()) {
        const QString section = QString::fromLatin1(built.section);
        QTemporaryDir data;
        std::unique_ptr<QWidget> fresh = built.make(data.path());

        QTemporaryDir data2;
        std::unique_ptr<QWidget> window = built.make(data2.path());
        ASSERT_TRUE(SwitchLanguage(ShippedEnglish(), QStringLiteral("English")));
        ApplyFormTexts(window.get(), section);
        ASSERT_TRUE(SwitchLanguage(Shipped(), QStringLiteral("简体中文")));
        ApplyFormTexts(window.get(), section);
        window->show(); // what a window does with its texts when shown
        // Paths are sample data, not texts of the window; a hint shown as a
        // tool tip and a status tip counts once.
        const auto texts = [](QWidget *w) {
            QStringList all = VisibleTexts(w);
            all.erase(std::remove_if(all.begin(), all.end(), [](const QString &t) { return t.contains(u'/'); }),
                      all.end());
            all.removeDuplicates();
            all.sort();
            return all;
        };
        const QStringList want = texts(fresh.get());
        const QStringList got = texts(window.get());
        for (const QString &t : want)
            EXPECT_TRUE(got.contains(t)) << built.section << ": \"" << t.toStdString() << "\" is gone after English and back";
        for (const QString &t : got)
            EXPECT_TRUE(want.contains(t)) << built.section << ": \"" << t.toStdString() << "\" appears after English and back";
        SwitchLanguage(QString(), QString());
        LoadLanguage();
    }
}

} // namespace
