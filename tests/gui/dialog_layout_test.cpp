/*
 * Checks the small dialogs named in Sections for clipped captions, once with the built-in texts
 * and once with the shipped English file. SetUp switches the language for the english run. Each
 * matching BuiltWindows row is then built in a fresh temporary directory, given its form texts and
 * shown. Clipped then lists every visible label, button or tree header column that is narrower
 * than its text. When SITEWARD_SHOT_DIR is set, each window is also saved there as a PNG named
 * after the row and the language.
 */
#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "lang/lang_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <QWidget>

// The small dialogs in both languages: no caption is cut off, and, when
// SITEWARD_SHOT_DIR names a directory, a picture of each is left there to
// look at.
namespace {

// Only BuiltWindows rows whose section appears here are checked; every other row is skipped.
const char *const Sections[] = {"report_form", "modi_form", "passwd_form", "fileinfo_form",
                                "about_form"};

struct Language {
    const char *name;
    bool english;
};

class DialogLayout : public LangTest, public ::testing::WithParamInterface<Language>
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // The builtin run keeps the fixture's language, so only the english run chooses and loads
        // another one.
        if (GetParam().english) {
            Choose(ShippedEnglish(), QStringLiteral("English"));
            LoadLanguage();
        }
    }
};

// Texts wider than their control, by object name.
QStringList Clipped(QWidget *window)
{
    QStringList clipped;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Children hidden inside the shown window have no size that matters.
        if (!w->isVisibleTo(window))
            continue;
        // Word-wrapped labels can break their text onto more lines instead of clipping it, and
        // empty texts cannot clip, so both are left out.
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && !l->text().isEmpty()) {
            // minimumSizeHint gives the width the text needs; anything narrower cuts it.
            if (l->width() < l->minimumSizeHint().width())
                clipped << l->objectName() + ": " + l->text();
        } else if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) {
            if (b->width() < b->minimumSizeHint().width())
                clipped << b->objectName() + ": " + b->text();
        }
        if (auto *tree = qobject_cast<QTreeView *>(w)) {
            QHeaderView *h = tree->header();
            // c + 1 < count leaves the last column out: with three columns, only columns 0 and 1
            // are checked.
            for (int c = 0; c + 1 < h->count(); ++c) {
                const QString text = tree->model()->headerData(c, Qt::Horizontal).toString();
                // A header text 60 px wide needs a section of at least 68 px; the 8 px leave room
                // for the section's margins.
                if (h->sectionSize(c) < h->fontMetrics().horizontalAdvance(text) + 8)
                    clipped << tree->objectName() + " column: " + text;
            }
        }
    }
    return clipped;
}

TEST_P(DialogLayout, NoCaptionIsCutOff)
{
    const QString shots = qEnvironmentVariable("SITEWARD_SHOT_DIR");
    for (const TBuiltWindow &row : BuiltWindows()) {
        const QString section = QString::fromLatin1(row.section);
        // A row goes on only if its section equals one of the names in Sections.
        if (std::find_if(std::begin(Sections), std::end(Sections),
                         [&](const char *s) { return section == QLatin1String(s); })
            == std::end(Sections))
            continue;
        QTemporaryDir data;
        auto window = row.make(data.path());
        ApplyFormTexts(window.get(), section);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get())) << row.name;
        const QStringList clipped = Clipped(window.get());
        EXPECT_TRUE(clipped.isEmpty()) << row.name << ": " << clipped.join(u", ").toStdString();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            // For example, a row named X in the english run is saved as X-english.png.
            window->grab().save(QDir(shots).filePath(
                QStringLiteral("%1-%2.png").arg(QLatin1String(row.name), QLatin1String(GetParam().name))));
        }
    }
}

// The name lambda gives the runs the suffixes NoCaptionIsCutOff/builtin and
// NoCaptionIsCutOff/english.
INSTANTIATE_TEST_SUITE_P(Languages, DialogLayout,
                         ::testing::Values(Language{"builtin", false}, Language{"english", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
