#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "gui/support/visible_texts.h"
#include "lang/lang_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSet>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Every built window, in the built-in texts and in English, page by page:
// no caption is cut off, no row of page tabs needs scroll arrows, and
// every input control has a label or an accessible name.
// With SITEWARD_SHOT_DIR set, every state is also saved there as a PNG to
// look at.
namespace {

QString Describe(const QWidget *w)
{
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QLatin1String(w->metaObject()->className()));
}

// The captions of the visible widgets that get less room than they ask for.
QStringList Clipped(QWidget *window)
{
    QStringList clipped;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *push = qobject_cast<QPushButton *>(w)) {
            // The style's minimum width of a push button is no caption's need.
            const int need = push->fontMetrics().horizontalAdvance(QString(push->text()).remove(QLatin1Char('&')))
                             + (push->icon().isNull() ? 0 : push->iconSize().width() + 4) + 8;
            if (push->width() < need)
                clipped << Describe(w) + QStringLiteral(" %1 < %2").arg(push->width()).arg(need);
            continue;
        }
        const bool caption = qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)
                             || qobject_cast<QGroupBox *>(w)
                             || (qobject_cast<QLabel *>(w) && !qobject_cast<QLabel *>(w)->wordWrap());
        if (caption) {
            const QSize need = w->minimumSizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                clipped << Describe(w) + QStringLiteral(" %1x%2 < %3x%4")
                                             .arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height());
        }
        if (auto *header = qobject_cast<QHeaderView *>(w); header && header->orientation() == Qt::Horizontal) {
            // A column caption gets its room; the stretched last column
            // takes what is left and may be cut.
            const int last = header->logicalIndex(header->count() - 1);
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column) || (column == last && header->stretchLastSection()))
                    continue;
                const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
                const int need = header->fontMetrics().horizontalAdvance(text);
                if (header->sectionSize(column) < need)
                    clipped << Describe(header->parentWidget()) + QStringLiteral(" column \"%1\" %2 < %3")
                                                                    .arg(text).arg(header->sectionSize(column)).arg(need);
            }
        }
        if (auto *bar = qobject_cast<QTabBar *>(w); bar && bar->count() > 0) {
            if (bar->tabRect(bar->count() - 1).right() >= bar->width())
                clipped << Describe(bar->parentWidget()) + QStringLiteral(" tabs overflow");
        }
    }
    return clipped;
}

// Shows every page of every tab widget in turn (with the pages that hold
// it) and calls visit with a name for that state.
void ForEachPage(QWidget *window, const std::function<void(const QString &)> &visit)
{
    const auto tabs = window->findChildren<QTabWidget *>();
    if (tabs.isEmpty()) {
        visit(QStringLiteral("main"));
        return;
    }
    for (QTabWidget *t : tabs) {
        // Bring up the pages that hold this tab widget.
        for (QWidget *p = t; p && p != window; p = p->parentWidget()) {
            if (auto *outer = qobject_cast<QTabWidget *>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
                outer->setCurrentWidget(p);
        }
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            QApplication::processEvents();
            visit(t->widget(i)->objectName());
        }
    }
}

// The input controls that take the focus and have neither a label bound to
// them nor an accessible name, or whose name is Chinese in English.
QStringList Unnamed(QWidget *window, bool english)
{
    QSet<QWidget *> labelled;
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (l->buddy())
            labelled.insert(l->buddy());
    }
    QStringList unnamed;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractItemView *>(w)
                           || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
        // Editors inside other controls (a spin box's or a combo box's line)
        // are named by their owner.
        if (!input || w->focusPolicy() == Qt::NoFocus || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
            || qobject_cast<QComboBox *>(w->parentWidget()) || qobject_cast<QComboBox *>(w->parentWidget()->parentWidget()))
            continue;
        if (labelled.contains(w))
            continue;
        if (w->accessibleName().isEmpty() || (english && HasCjk(w->accessibleName())))
            unnamed << Describe(w) + QStringLiteral(" \"") + w->accessibleName() + QLatin1Char('"');
    }
    return unnamed;
}

class WindowLayout : public LangTest, public ::testing::WithParamInterface<TBuiltWindow>
{
protected:
    void Check(const QString &language)
    {
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        auto window = GetParam().make(data.path());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QStringList unnamed = Unnamed(window.get(), language == QLatin1String("en"));
        EXPECT_TRUE(unnamed.isEmpty()) << language.toStdString() << ": " << unnamed.join(QStringLiteral(", ")).toStdString();
        const QString shots = qEnvironmentVariable("SITEWARD_SHOT_DIR");
        ForEachPage(window.get(), [&](const QString &state) {
            const QStringList clipped = Clipped(window.get());
            EXPECT_TRUE(clipped.isEmpty()) << language.toStdString() << " " << state.toStdString() << ": "
                                           << clipped.join(QStringLiteral(", ")).toStdString();
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                window->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                        .arg(shots, QLatin1String(GetParam().name), language, state));
            }
        });
    }
};

TEST_P(WindowLayout, BuiltInTextsFit)
{
    Check(QStringLiteral("zh"));
}

TEST_P(WindowLayout, EnglishTextsFit)
{
    Choose(ShippedEnglish(), QStringLiteral("English"));
    LoadLanguage();
    Check(QStringLiteral("en"));
}

std::string WindowName(const ::testing::TestParamInfo<TBuiltWindow> &info)
{
    return info.param.section;
}

INSTANTIATE_TEST_SUITE_P(Built, WindowLayout, ::testing::ValuesIn(BuiltWindows()), WindowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowLayout);

} // namespace
