/*
 * Drives TTrayIcon without a real desktop. Tests inject activation reasons through
 * HandleActivation and step the icon timer through CycleTick. They then read back from Platform()
 * what the desktop would be given: tooltip, context menu, visibility and icon. A Recorder hooks
 * the four mouse callbacks and logs them as strings, so a whole sequence of events can be compared
 * as one list. Each test or case builds its own tray, so no state carries over between them.
 */
#include "tray/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <gtest/gtest.h>

// The tray icon through its own interface: the desktop's activations are
// injected, what it would be given is read back from the platform icon.
namespace {

// Builds a one-colour 16x16 icon, so the icon the platform holds can be identified by sampling its
// centre pixel at (8, 8).
QIcon Solid(Qt::GlobalColor colour)
{
    QPixmap p(16, 16);
    p.fill(colour);
    return QIcon(p);
}

// Collects the tray's callbacks in firing order; mouse events log the button's integer value, so a
// left press appears as "down " followed by int(Qt::LeftButton).
struct Recorder
{
    QStringList events;
    void Attach(TTrayIcon &tray)
    {
        // The lambdas capture this, so the Recorder must stay alive for as long as the tray it is
        // attached to handles activations.
        tray.OnClick = [this](TTrayIcon &) { events << "click"; };
        tray.OnDblClick = [this](TTrayIcon &) { events << "dblclick"; };
        tray.OnMouseDown = [this](TTrayIcon &, Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
            events << QStringLiteral("down %1").arg(int(b));
        };
        tray.OnMouseUp = [this](TTrayIcon &, Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
            events << QStringLiteral("up %1").arg(int(b));
        };
    }
};

// A 100-character hint shows only its first 63 characters, switching the hint off empties the tip,
// and a hint shorter than the limit is shown whole.
TEST(TrayIcon, TheTipIsTheHintCutTo63CharactersWhenShown)
{
    TTrayIcon tray;
    tray.SetShowHint(true);
    const QString hint(100, u'x');
    tray.SetHint(hint);
    EXPECT_EQ(tray.Platform().toolTip(), hint.left(63));
    tray.SetShowHint(false);
    EXPECT_EQ(tray.Platform().toolTip(), QString());
    tray.SetShowHint(true);
    tray.SetHint(QStringLiteral("siteward 2.0b14.1"));
    EXPECT_EQ(tray.Platform().toolTip(), QStringLiteral("siteward 2.0b14.1"));
}

TEST(TrayIcon, ActivationsBecomeTheEventsOfAClick)
{
    // Each reason maps to the callback sequence it must produce: a trigger is a full left click
    // with the click between press and release, context and middle give only press and release,
    // and Unknown gives nothing.
    struct Case { QSystemTrayIcon::ActivationReason reason; QStringList events; };
    const QString left = QString::number(int(Qt::LeftButton));
    const QString right = QString::number(int(Qt::RightButton));
    const QString middle = QString::number(int(Qt::MiddleButton));
    const Case cases[] = {
        {QSystemTrayIcon::Trigger, {"down " + left, "click", "up " + left}},
        {QSystemTrayIcon::DoubleClick, {"dblclick"}},
        {QSystemTrayIcon::Context, {"down " + right, "up " + right}},
        {QSystemTrayIcon::MiddleClick, {"down " + middle, "up " + middle}},
        {QSystemTrayIcon::Unknown, {}},
    };
    for (const Case &c : cases) {
        // A fresh tray and recorder per case keep one reason's events out of the next; the
        // reason's integer is printed on failure.
        TTrayIcon tray;
        Recorder r;
        r.Attach(tray);
        tray.HandleActivation(c.reason);
        EXPECT_EQ(r.events, c.events) << int(c.reason);
    }
}

TEST(TrayIcon, ADoubleClickAlsoRunsTheMenusDefaultEntry)
{
    TTrayIcon tray;
    Recorder r;
    r.Attach(tray);
    QMenu menu;
    QAction *show = menu.addAction(QStringLiteral("show"));
    QAction *exit = menu.addAction(QStringLiteral("exit"));
    // Only the default action should run after the dblclick report; exit is connected too, so a
    // wrong entry firing would show up in the list.
    menu.setDefaultAction(show);
    QObject::connect(show, &QAction::triggered, [&] { r.events << "show"; });
    QObject::connect(exit, &QAction::triggered, [&] { r.events << "exit"; });
    tray.SetPopupMenu(&menu);
    tray.HandleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(r.events, QStringList({"dblclick", "show"}));

    // The left button pops the menu up instead: no default entry.
    r.events.clear();
    // With the menu popping up on the left button, the same double click reports dblclick alone.
    tray.SetLeftPopup(true);
    tray.HandleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(r.events, QStringList({"dblclick"}));
}

TEST(TrayIcon, DisabledReportsNothingAndOffersNoMenu)
{
    TTrayIcon tray;
    Recorder r;
    r.Attach(tray);
    QMenu menu;
    tray.SetPopupMenu(&menu);
    // Setting a popup menu hands it to the platform icon as its context menu; disabling withdraws
    // it, enabling restores it, and in between no reason reaches any callback.
    EXPECT_EQ(tray.Platform().contextMenu(), &menu);
    tray.SetEnabled(false);
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
                        QSystemTrayIcon::MiddleClick})
        tray.HandleActivation(reason);
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_EQ(tray.Platform().contextMenu(), nullptr);
    tray.SetEnabled(true);
    EXPECT_EQ(tray.Platform().contextMenu(), &menu);
}

TEST(TrayIcon, ShowingAgainPutsBackTheCurrentIconAndTip)
{
    TTrayIcon tray;
    tray.SetShowHint(true);
    tray.SetIconVisible(true);
    EXPECT_TRUE(tray.Platform().isVisible());
    tray.SetIconVisible(false);
    EXPECT_FALSE(tray.Platform().isVisible());
    // The hint and icon change while hidden; showing again must push these current values, not
    // those from the first showing.
    tray.SetHint(QStringLiteral("later"));
    tray.SetIcon(Solid(Qt::red));
    tray.SetIconVisible(true);
    EXPECT_TRUE(tray.Platform().isVisible());
    EXPECT_EQ(tray.Platform().toolTip(), QStringLiteral("later"));
    EXPECT_EQ(tray.Platform().icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST(TrayIcon, CyclingGoesRoundTheIconList)
{
    TTrayIcon tray;
    tray.SetIconList({Solid(Qt::red), Solid(Qt::green), Solid(Qt::blue)});
    QList<int> seen;
    // OnCycle reports the index of the icon just shown; four ticks over three icons run 0, 1, 2
    // and wrap to 0, so the icon ends red again.
    tray.OnCycle = [&](TTrayIcon &, int index) { seen << index; };
    tray.SetCycleInterval(1000);
    tray.SetCycleIcons(true);
    for (int i = 0; i < 4; ++i)
        tray.CycleTick();
    EXPECT_EQ(seen, QList<int>({0, 1, 2, 0}));
    EXPECT_EQ(tray.Platform().icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Switching cycling on again starts from the first icon.
    tray.SetCycleIcons(false);
    // Turning cycling off and on resets the position, so the next tick reports 0 rather than
    // continuing at 1.
    tray.SetCycleIcons(true);
    seen.clear();
    tray.CycleTick();
    EXPECT_EQ(seen, QList<int>({0}));
}

} // namespace
