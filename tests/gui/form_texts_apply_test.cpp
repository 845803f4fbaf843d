/*
 * Tests ApplyTexts and MissingFormElements against a hand-built dialog that holds one element of
 * each kind a text table can name. Each row names an element by object name and gives a kind,
 * which picks where the text lands, an index for items and columns, and the text. The tests show
 * that item and column indexes count from 1. They also show that rows whose element is absent or
 * whose index is out of range are skipped without stopping later rows, and that
 * MissingFormElements reports the table targets a window lacks.
 */
#include "common/form_texts_apply.h"
#include "common/radio_group.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using K = FormTextKind;

// One element of every kind a table can name.
struct Fixture
{
    // Members are initialised in declaration order, so the dialog exists before the children below
    // are parented to it, and it destroys them with the Fixture.
    QDialog window;
    QLabel *label = new QLabel(QStringLiteral("before"), &window);
    QPushButton *button = new QPushButton(QStringLiteral("before"), &window);
    QGroupBox *group = new QGroupBox(QStringLiteral("before"), &window);
    QTabWidget *tabs = new QTabWidget(&window);
    // Created without a parent; addTab in the constructor makes the tab widget its owner.
    QWidget *page = new QWidget;
    QMenu *menu = new QMenu(QStringLiteral("before"), &window);
    QAction *action = new QAction(QStringLiteral("before"), &window);
    QComboBox *combo = new QComboBox(&window);
    // Two radio buttons under one title; table rows address them by 1-based index.
    TRadioGroup *radios = new TRadioGroup(QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")}, &window);
    QTreeWidget *tree = new QTreeWidget(&window);

    Fixture()
    {
        label->setObjectName(QStringLiteral("Label1"));
        button->setObjectName(QStringLiteral("btnok"));
        group->setObjectName(QStringLiteral("GroupBox1"));
        tabs->setObjectName(QStringLiteral("pages"));
        page->setObjectName(QStringLiteral("TabSheet1"));
        tabs->addTab(page, QStringLiteral("before"));
        // A second tab that no row names, so the tests can show that only the matching tab's text
        // changes.
        tabs->addTab(new QWidget, QStringLiteral("other"));
        menu->setObjectName(QStringLiteral("menufile"));
        action->setObjectName(QStringLiteral("actconnect"));
        combo->setObjectName(QStringLiteral("combproxytype"));
        combo->addItems({QStringLiteral("x"), QStringLiteral("y")});
        radios->setObjectName(QStringLiteral("rgcompare"));
        tree->setObjectName(QStringLiteral("lv"));
        // Three columns, so column indexes 1 to 3 are valid in a row and 4 is out of range.
        tree->setColumnCount(3);
        tree->setHeaderLabels({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")});
        // The path in this property is appended to a PathCaption text to form the label's text.
        label->setProperty(CaptionPathProperty, QStringLiteral("/srv/site/"));
    }
};

TEST(ApplyTexts, SetsEveryKindWhereItsElementShowsIt)
{
    Fixture f;
    // Indexes are 1-based: item 2 lands on combo index 1, radio item 1 on Button(0) and column 3
    // on header column 2. The empty name targets the window itself.
    ApplyTexts(&f.window, {
        {"", K::WindowCaption, 0, QStringLiteral("Site")},
        {"btnok", K::Caption, 0, QStringLiteral("&OK")},
        {"GroupBox1", K::Caption, 0, QStringLiteral("Host")},
        {"TabSheet1", K::Caption, 0, QStringLiteral("Page one")},
        {"menufile", K::MenuCaption, 0, QStringLiteral("&File")},
        {"actconnect", K::ActionCaption, 0, QStringLiteral("Connect")},
        {"actconnect", K::ActionHint, 0, QStringLiteral("Connect to the server")},
        {"combproxytype", K::Item, 2, QStringLiteral("second")},
        {"rgcompare", K::Item, 1, QStringLiteral("first")},
        {"lv", K::Column, 3, QStringLiteral("third")},
        {"Label1", K::PathCaption, 0, QStringLiteral("Local: ")},
    });
    EXPECT_EQ(f.window.windowTitle(), QStringLiteral("Site"));
    EXPECT_EQ(f.button->text(), QStringLiteral("&OK"));
    EXPECT_EQ(f.group->title(), QStringLiteral("Host"));
    EXPECT_EQ(f.tabs->tabText(0), QStringLiteral("Page one"));
    // Only the tab whose page is named TabSheet1 changes; the other keeps its text.
    EXPECT_EQ(f.tabs->tabText(1), QStringLiteral("other"));
    EXPECT_EQ(f.menu->menuAction()->text(), QStringLiteral("&File"));
    EXPECT_EQ(f.action->text(), QStringLiteral("Connect"));
    // ActionHint sets both the status tip and the tool tip.
    EXPECT_EQ(f.action->statusTip(), QStringLiteral("Connect to the server"));
    EXPECT_EQ(f.action->toolTip(), QStringLiteral("Connect to the server"));
    EXPECT_EQ(f.combo->itemText(0), QStringLiteral("x"));
    EXPECT_EQ(f.combo->itemText(1), QStringLiteral("second"));
    EXPECT_EQ(f.radios->Button(0)->text(), QStringLiteral("first"));
    EXPECT_EQ(f.tree->headerItem()->text(2), QStringLiteral("third"));
    // PathCaption joins the row's text and the label's path property with no separator added.
    EXPECT_EQ(f.label->text(), QStringLiteral("Local: /srv/site/"));
}

TEST(ApplyTexts, SkipsElementsThatAreMissingOrOutOfRange)
{
    Fixture f;
    // Item 3 exceeds the combo's two entries and column 4 exceeds the tree's three; neither row
    // may add an entry or a column, and the unknown name must not stop the last row.
    ApplyTexts(&f.window, {
        {"nosuch", K::Caption, 0, QStringLiteral("x")},
        {"combproxytype", K::Item, 3, QStringLiteral("x")},
        {"lv", K::Column, 4, QStringLiteral("x")},
        {"btnok", K::Caption, 0, QStringLiteral("after")},
    });
    EXPECT_EQ(f.combo->count(), 2);
    EXPECT_EQ(f.tree->columnCount(), 3);
    EXPECT_EQ(f.button->text(), QStringLiteral("after"));
}

TEST(MissingFormElements, NamesWhatAWindowLacks)
{
    // A bare dialog has none of the site dialog's elements; every target of
    // its table is reported, the window caption excepted.
    QDialog bare;
    // site_form is a real table section, so the expected strings show the report format: the
    // object name, then the kind, with a number for items.
    const QStringList missing = MissingFormElements(&bare, QStringLiteral("site_form"));
    EXPECT_TRUE(missing.contains(QStringLiteral("btnok (caption)")));
    EXPECT_TRUE(missing.contains(QStringLiteral("combproxytype (item 6)")));
    // The window caption row has an empty name, so its entry would begin with a space if it were
    // reported.
    for (const QString &m : missing)
        EXPECT_FALSE(m.startsWith(QStringLiteral(" (window caption)"))) << m.toStdString();
}

} // namespace
