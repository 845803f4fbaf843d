/*
 * Filters key presses so that a port field drops any printable character other than a single typed
 * digit and beeps, while other events pass through.
 */
#include "site_dialog/port_key_filter.h"

#include <QApplication>
#include <QKeyEvent>

bool TPortKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only printable text typed without Ctrl, Alt or Meta counts as typed; backspace and the
        // arrow keys carry no printable text, so they pass.
        const bool typed = !text.isEmpty() && text.at(0).isPrint()
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed && !(text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))) {
            QApplication::beep();
            // Returning true swallows the key before the field sees it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
