#include "gui/support/built_windows.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// What a keyboard or screen-reader user needs from every built window:
// each field has a name (a label bound to it, or an accessible name), each
// control can be reached with Tab, and a dialog with OK has a default button.
namespace {

class WindowKeyboard : public ::testing::TestWithParam<TBuiltWindow>
{
protected:
    std::unique_ptr<QWidget> Make()
    {
        EXPECT_TRUE(m_data.isValid());
        return GetParam().make(m_data.path());
    }
    QTemporaryDir m_data;
};

bool IsField(QWidget *w)
{
    if (qobject_cast<QHeaderView *>(w))
        return false; // a list's column header belongs to its list
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
        return false; // a spin box's own line edit
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && qobject_cast<QComboBox *>(w->parentWidget()))
        return false;
    if (qobject_cast<QHeaderView *>(w))
        return false; // part of its list
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
           || qobject_cast<QAbstractItemView *>(w);
}

TEST_P(WindowKeyboard, EveryFieldHasANameAndTakesTabFocus)
{
    auto window = Make();
    window->show();
    QSet<QWidget *> labelled;
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy())
            labelled.insert(label->buddy());
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Hidden parts (a drop-down's list) and Qt's own inner widgets are not fields.
        if (!IsField(w) || !w->isVisibleTo(window.get()) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(labelled.contains(w) || !w->accessibleName().isEmpty())
            << name << " has neither a label bound to it nor an accessible name";
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << name << " cannot be reached with Tab";
    }
}

TEST_P(WindowKeyboard, ADialogWithOkHasADefaultButton)
{
    auto window = Make();
    auto *dialog = qobject_cast<QDialog *>(window.get());
    auto *ok = window->findChild<QPushButton *>(QStringLiteral("btnok"));
    if (!dialog || !ok)
        GTEST_SKIP() << "not a dialog with an OK button";
    dialog->show();
    bool hasDefault = false;
    for (QPushButton *b : window->findChildren<QPushButton *>())
        hasDefault = hasDefault || b->isDefault();
    EXPECT_TRUE(hasDefault);
}

std::string WindowName(const ::testing::TestParamInfo<TBuiltWindow> &info) { return info.param.section; }

INSTANTIATE_TEST_SUITE_P(Built, WindowKeyboard, ::testing::ValuesIn(BuiltWindows()), WindowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowKeyboard);

} // namespace
