#pragma once

// The program's message boxes. Button captions come from the string table,
// so they follow the active language like every other text.

#include <QString>

class QWidget;

// An error box with a single OK button.
void ErrorBox(QWidget *parent, const QString &text);
// An information box with a single OK button.
void InfoBox(QWidget *parent, const QString &text);
// A message with a single OK button and no icon.
void PlainMessage(QWidget *parent, const QString &text);
// A question with OK and Cancel; true for OK.
bool ConfirmOkCancel(QWidget *parent, const QString &text);

// A one-line input box; false when cancelled. text holds the default on
// entry and the answer on return.
bool InputBox(QWidget *parent, const QString &title, const QString &prompt, QString *text);

// The object name the boxes' buttons carry, so tests can press them.
extern const char *const MessageOkButtonName;
extern const char *const MessageCancelButtonName;
