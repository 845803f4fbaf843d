/*
 * Exercises the file-information popup on a real display. ShowInfo places it at an offset from a
 * given point without taking the active window or the keyboard focus. Fill writes the four value
 * labels and resizes the popup to fit them. ApplyLanguage lays the captions out again after a
 * language change. Each test builds its own popup and finds labels by object name, so renaming a
 * label breaks these lookups.
 */
#include "file_info/show_file_info.h"
#include "lang/lang_fixture.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Adds nothing to LangTest; it only gives these tests a suite name while inheriting whatever setup
// LangTest performs.
class FileInfoPopupTest : public LangTest
{
};

TEST_F(FileInfoPopupTest, ShowsBesideTheMouseWithoutTakingTheFocus)
{
    QLineEdit tree; // stands in for the transfer window's tree
    tree.show();
    tree.activateWindow();
    // The tree must really be the active window before the popup appears, or the later check that
    // it is still active would depend on timing rather than on the popup's flags.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tree));
    tree.setFocus();

    Tshowfileinfo popup;
    // These flags keep the popup from taking focus and give it no frame; the focus checks below
    // depend on the first of them.
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The popup is expected 10 pixels right of and below the given point, so 300,200 gives
    // 310,210.
    popup.ShowInfo("index.htm", 1234567, "2026/12/13 10:22", "/home/me/web/", QPoint(300, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    // A short wait lets any activation that showing might cause take effect before focus is
    // checked.
    QTest::qWait(20);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.pos(), QPoint(310, 210));
    EXPECT_EQ(QApplication::activeWindow(), &tree);
    EXPECT_TRUE(tree.hasFocus());
    // The size is shown as the plain number passed in, with no grouping or units.
    EXPECT_EQ(popup.findChild<QLabel *>("lfilelen")->text(), u"1234567");
    EXPECT_EQ(popup.findChild<QLabel *>("lfilename")->text(), u"index.htm");
    EXPECT_EQ(popup.findChild<QLabel *>("lfiledate")->text(), u"2026/12/13 10:22");
    EXPECT_EQ(popup.findChild<QLabel *>("lpath")->text(), u"/home/me/web/");
}

// The popup is as wide as its widest value plus the margin, grows and
// shrinks with the values, and never cuts one off.
TEST_F(FileInfoPopupTest, WidthFollowsTheWidestValue)
{
    Tshowfileinfo popup;
    // Right edge of a label in popup coordinates; the popup width must equal the widest value's
    // right edge plus a 10 pixel margin.
    const auto rightEdge = [&](const char *name) {
        QLabel *l = popup.findChild<QLabel *>(QLatin1String(name));
        return l->x() + l->width();
    };
    // A path of 74 characters makes the path label the widest, so it decides the width.
    const QString longPath = QStringLiteral("/home/me/web/") + QString(60, u'd') + u'/';
    popup.Fill("a.htm", 1, "2026/12/13", longPath);
    EXPECT_EQ(popup.width(), rightEdge("lpath") + 10);
    const int wide = popup.width();

    // A 124-character name outgrows the long path, so the name label now decides the width and the
    // popup must widen.
    const QString longName = QString(120, u'n') + QStringLiteral(".htm");
    popup.Fill(longName, 1, "2026/12/13", "/w/");
    EXPECT_EQ(popup.width(), rightEdge("lfilename") + 10);
    EXPECT_GT(popup.width(), wide);

    // Short values again: the popup must shrink rather than keep the largest width it has had.
    popup.Fill("a.htm", 1, "2026/12/13", "/w/");
    EXPECT_LT(popup.width(), wide);
    for (const char *name : {"lfilename", "lfilelen", "lfiledate", "lpath"}) {
        QLabel *l = popup.findChild<QLabel *>(QLatin1String(name));
        // Each label gets at least its preferred width and ends at least 10 pixels inside the
        // popup, so no value is clipped.
        EXPECT_GE(l->width(), l->sizeHint().width()) << name;
        EXPECT_LE(rightEdge(name) + 10, popup.width()) << name;
    }
}

TEST_F(FileInfoPopupTest, Colours)
{
    Tshowfileinfo popup;
    EXPECT_EQ(popup.palette().color(QPalette::Window), QColor(0xED, 0xEB, 0xA0));
    auto *value = popup.findChild<QLabel *>("lpath");
    EXPECT_EQ(value->palette().color(QPalette::Window), QColor(0x40, 0x80, 0x80));
    EXPECT_EQ(value->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Without autoFillBackground the label's Window colour would not be painted, and the value
    // would sit on the popup's own background.
    EXPECT_TRUE(value->autoFillBackground());
}

TEST_F(FileInfoPopupTest, ALanguageSwitchRefitsTheCaptions)
{
    Tshowfileinfo popup;
    popup.Fill("a.htm", 1, "2026/12/13", "/w/");
    // Left edge of the value column under the starting language, kept to compare after the switch.
    const int chineseLeft = popup.findChild<QLabel *>("lpath")->x();
    Choose(ShippedEnglish(), QStringLiteral("English"));
    LoadLanguage();
    // After ApplyLanguage the caption must fit its new text and end left of the value column, and
    // that column must have moved, so the caption width is measured again rather than kept.
    popup.ApplyLanguage();
    auto *caption = popup.findChild<QLabel *>("Label4");
    EXPECT_EQ(caption->text(), u"Path:");
    EXPECT_GE(caption->width(), caption->sizeHint().width());
    EXPECT_LT(caption->x() + caption->width(), popup.findChild<QLabel *>("lpath")->x());
    EXPECT_NE(popup.findChild<QLabel *>("lpath")->x(), chineseLeft);
}

} // namespace
