#pragma once

// Answers a modal dialog from a test.
//
// A modal dialog's exec() runs until the dialog closes, so the answer has
// to be armed before the call. AnswerNextModal polls for the next modal
// widget, hands it to answer, and after timeoutMs rejects whatever modal
// is still open so that a wrong test fails instead of hanging.

#include <QString>
#include <functional>

class QWidget;

class ModalAnswer
{
public:
    // answer runs once, inside the dialog's own event loop.
    explicit ModalAnswer(std::function<void(QWidget *)> answer, int timeoutMs = 5000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer &) = delete;
    ModalAnswer &operator=(const ModalAnswer &) = delete;

    bool Answered() const;    // a modal appeared and was handed to answer
    bool TimedOut() const;    // the watchdog closed a modal
    QString SeenText() const; // the text of a QMessageBox that was answered

private:
    struct State;
    State *m_state;
};

// Common answers.
void PressButton(QWidget *modal, const char *objectName);
void PressOk(QWidget *modal);     // a message box's OK
void PressCancel(QWidget *modal); // a message box's Cancel, or Escape
