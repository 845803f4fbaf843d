/*
 * Answers modal dialogs for tests. A heap-held State owns a 10 ms timer that polls
 * QApplication::activeModalWidget(). The first visible modal it sees is handed to the answer
 * callback once, and a message box's text is recorded. After timeoutMs, the timer rejects or
 * closes any modal still open, marks the time-out, and stops. Polling only happens while an event
 * loop runs, such as a dialog's exec() or a test wait. The destructor reports a time-out as a test
 * failure.
 */
#include "gui/support/modal_answer.h"

#include "common/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

struct ModalAnswer::State
{
    std::function<void(QWidget *)> answer;
    QTimer timer;
    QElapsedTimer clock;
    int timeoutMs = 0;
    bool answered = false;
    bool timedOut = false;
    QString seenText;
};

ModalAnswer::ModalAnswer(std::function<void(QWidget *)> answer, int timeoutMs)
    : m_state(new State)
{
    m_state->answer = std::move(answer);
    m_state->timeoutMs = timeoutMs;
    m_state->clock.start();
    m_state->timer.setInterval(10);
    // The lambda captures a raw State pointer. The destructor deletes State, and with it the
    // timer, so no timeout signal can reach freed state.
    State *s = m_state;
    QObject::connect(&s->timer, &QTimer::timeout, [s] {
        QWidget *modal = QApplication::activeModalWidget();
        // answered allows only one answer. Any later modal is left open until the time-out closes
        // it and sets timedOut.
        if (!s->answered && modal && modal->isVisible()) {
            s->answered = true;
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                s->seenText = box->text();
            s->answer(modal);
            return;
        }
        // Time is measured from construction. If no modal is open once the time has passed, the
        // timer just stops without marking a time-out.
        if (s->clock.elapsed() > s->timeoutMs) {
            if (modal) {
                s->timedOut = true;
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
                else
                    modal->close();
            }
            s->timer.stop();
        }
    });
    s->timer.start();
}

ModalAnswer::~ModalAnswer()
{
    // Reported through EXPECT, so the test still runs to its end.
    EXPECT_FALSE(m_state->timedOut) << "a modal dialog was still open after the time-out";
    delete m_state;
}

bool ModalAnswer::Answered() const { return m_state->answered; }
bool ModalAnswer::TimedOut() const { return m_state->timedOut; }
QString ModalAnswer::SeenText() const { return m_state->seenText; }

void PressButton(QWidget *modal, const char *objectName)
{
    auto *b = modal->findChild<QAbstractButton *>(QString::fromLatin1(objectName));
    // ASSERT_NE returns only from PressButton when the button is missing.
    ASSERT_NE(b, nullptr) << "no button " << objectName;
    QTest::mouseClick(b, Qt::LeftButton);
}

void PressOk(QWidget *modal) { PressButton(modal, MessageOkButtonName); }

void PressCancel(QWidget *modal)
{
    // Uses a button with the message-box Cancel name when there is one. Otherwise it sends Escape
    // to the modal.
    if (modal->findChild<QAbstractButton *>(QString::fromLatin1(MessageCancelButtonName)))
        PressButton(modal, MessageCancelButtonName);
    else
        QTest::keyClick(modal, Qt::Key_Escape);
}
