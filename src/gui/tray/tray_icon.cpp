/*
 * Wraps QSystemTrayIcon. It keeps the icon, tip, menu and enabled state, pushes them to the
 * platform icon, turns activation reasons into mouse-down, click and mouse-up callbacks, and
 * cycles through an icon list on a timer. Every setter that changes the icon or tip stores the
 * value and calls UpdateIcon, which sends the current icon and tip. The menu is held through a
 * QPointer and is given to the platform icon only while the tray icon is enabled. SetCycleIcons
 * starts or stops the timer, and each timeout runs CycleTick.
 */
#include "tray/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace {
// The longest tip the notification area ever took; longer hints are cut
// there too, so the tip reads the same on every desktop.
constexpr int MaxTipLength = 63;
} // namespace

// The platform icon starts hidden; nothing shows until SetIconVisible(true).
TTrayIcon::TTrayIcon() : m_tray(std::make_unique<QSystemTrayIcon>())
{
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { HandleActivation(reason); });
    QObject::connect(&m_timer, &QTimer::timeout, [this] { CycleTick(); });
}

TTrayIcon::~TTrayIcon()
{
    m_timer.stop();
    m_tray->hide();
}

bool TTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::SetIconVisible(bool visible)
{
    m_visible = visible;
    if (visible) {
        // The icon and tip are refreshed before showing, so the icon first appears with the latest
        // values.
        UpdateIcon();
        m_tray->show();
    } else {
        m_tray->hide();
    }
}

void TTrayIcon::SetIcon(const QIcon &icon)
{
    m_icon = icon;
    UpdateIcon();
}

void TTrayIcon::SetHint(const QString &hint)
{
    m_hint = hint;
    UpdateIcon();
}

void TTrayIcon::SetShowHint(bool show)
{
    m_showHint = show;
    UpdateIcon();
}

QString TTrayIcon::TipText() const
{
    // An empty or switched-off hint gives an empty tip; a 100-character hint is cut to its first
    // 63 characters.
    return m_showHint && !m_hint.isEmpty() ? m_hint.left(MaxTipLength) : QString();
}

void TTrayIcon::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // The host pops the menu up by itself; a disabled icon offers none.
    m_tray->setContextMenu(m_enabled ? m_menu.data() : nullptr);
}

void TTrayIcon::SetPopupMenu(QMenu *menu)
{
    m_menu = menu;
    // The menu is stored even while disabled, so a later SetEnabled(true) can attach it.
    m_tray->setContextMenu(m_enabled ? menu : nullptr);
}

void TTrayIcon::SetCycleIcons(bool cycle)
{
    m_cycle = cycle;
    if (cycle) {
        // Turning cycling on restarts from the first icon in the list.
        m_cycleIndex = 0;
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void TTrayIcon::UpdateIcon()
{
    m_tray->setIcon(m_icon);
    m_tray->setToolTip(TipText());
}

void TTrayIcon::Mouse(const MouseEvent &event, Qt::MouseButton button)
{
    // Unset callbacks are skipped. Set ones receive the current modifiers and cursor position,
    // because the activation reports neither.
    if (event)
        event(*this, button, QApplication::keyboardModifiers(), QCursor::pos());
}

void TTrayIcon::PopupAtCursor()
{
    // m_menu is a QPointer, so a deleted menu also makes this return.
    if (!m_menu)
        return;
    if (QWidget *active = QApplication::activeWindow())
        active->activateWindow();
    m_menu->popup(QCursor::pos());
}

void TTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason)
{
    // A disabled icon ignores every activation, so no callback fires.
    if (!m_enabled)
        return;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A click is reported once the button is up: down, click, up.
        Mouse(OnMouseDown, Qt::LeftButton);
        // With left popup on, the menu opens between the down and click events.
        if (m_leftPopup)
            PopupAtCursor();
        if (OnClick)
            OnClick(*this);
        Mouse(OnMouseUp, Qt::LeftButton);
        break;
    case QSystemTrayIcon::DoubleClick:
        if (OnDblClick)
            OnDblClick(*this);
        // The menu's default action fires only when left clicks do not already pop the menu up.
        if (m_menu && !m_leftPopup) {
            if (QAction *entry = m_menu->defaultAction())
                entry->trigger();
        }
        break;
    case QSystemTrayIcon::Context:
        // Context and middle activations give a down and up pair with no click event.
        Mouse(OnMouseDown, Qt::RightButton);
        Mouse(OnMouseUp, Qt::RightButton);
        break;
    case QSystemTrayIcon::MiddleClick:
        Mouse(OnMouseDown, Qt::MiddleButton);
        Mouse(OnMouseUp, Qt::MiddleButton);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TTrayIcon::CycleTick()
{
    if (m_iconList.isEmpty())
        return;
    // An index past the end, left over after the icon list shrank, restarts from 0.
    const int index = m_cycleIndex < m_iconList.size() ? m_cycleIndex : 0;
    m_icon = m_iconList[index];
    if (OnCycle)
        OnCycle(*this, index);
    UpdateIcon();
    // The next index wraps around: with three icons, the ticks show 0, 1, 2, 0.
    m_cycleIndex = index >= m_iconList.size() - 1 ? 0 : index + 1;
}
