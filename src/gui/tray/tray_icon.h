#pragma once

// The program's icon in the desktop's notification area.
//
// A thin layer over QSystemTrayIcon with the properties and events the main
// window uses. A Linux notification area (StatusNotifierItem over D-Bus, or
// the older XEmbed protocol) reports activations, not raw mouse messages:
// a left click, a double click, a middle click and a request for the menu.
// Each is turned into the events a click would give (mouse down, click,
// mouse up); mouse moves are never reported. The host shows the menu
// itself on a right click.

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include <QMenu>

class TTrayIcon
{
public:
    using Notify = std::function<void(TTrayIcon &)>;
    using MouseEvent = std::function<void(TTrayIcon &, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)>;
    using CycleEvent = std::function<void(TTrayIcon &, int index)>;

    TTrayIcon();
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon &) = delete;
    TTrayIcon &operator=(const TTrayIcon &) = delete;

    // Whether the desktop has a notification area at all. Without one the
    // icon can never be seen, so a window must not hide itself into it.
    static bool Available();

    bool IconVisible() const { return m_visible; }
    void SetIconVisible(bool visible);

    const QIcon &Icon() const { return m_icon; }
    void SetIcon(const QIcon &icon);

    const QString &Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);
    // The tip the desktop shows: the hint cut to 63 characters, or nothing.
    QString TipText() const;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    QMenu *PopupMenu() const { return m_menu; }
    void SetPopupMenu(QMenu *menu);
    bool LeftPopup() const { return m_leftPopup; }
    void SetLeftPopup(bool left) { m_leftPopup = left; }

    const QList<QIcon> &IconList() const { return m_iconList; }
    void SetIconList(const QList<QIcon> &icons) { m_iconList = icons; }
    bool CycleIcons() const { return m_cycle; }
    void SetCycleIcons(bool cycle);
    int CycleInterval() const { return m_timer.interval(); }
    void SetCycleInterval(int ms) { m_timer.setInterval(ms); }

    Notify OnClick;
    Notify OnDblClick;
    MouseEvent OnMouseDown;
    MouseEvent OnMouseUp;
    CycleEvent OnCycle;

    // What the desktop reported; public so that tests can stand in for it.
    void HandleActivation(QSystemTrayIcon::ActivationReason reason);
    // One tick of the cycling timer.
    void CycleTick();

    // The platform icon, for tests that look at what the desktop is given.
    QSystemTrayIcon &Platform() { return *m_tray; }

private:
    void UpdateIcon();
    void PopupAtCursor();
    void Mouse(const MouseEvent &event, Qt::MouseButton button);

    std::unique_ptr<QSystemTrayIcon> m_tray;
    QTimer m_timer;
    QIcon m_icon;
    QString m_hint;
    QPointer<QMenu> m_menu;
    QList<QIcon> m_iconList;
    int m_cycleIndex = 0;
    bool m_visible = false;
    bool m_showHint = false;
    bool m_enabled = true;
    bool m_leftPopup = false;
    bool m_cycle = false;
};
