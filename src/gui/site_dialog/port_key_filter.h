#pragma once

// Port fields take typed digits and backspace only; any other typed
// character is dropped with a beep. Editing keys without a character
// (arrows, Delete, Tab) and shortcuts such as paste pass, so a pasted text
// is still checked when the site is saved.

#include <QObject>

class TPortKeyFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
