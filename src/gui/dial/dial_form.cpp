/*
 * Shows a dial process's status text and lets the user cancel it. Attach wraps the process's
 * callbacks: status reports go to the label, and when the process finishes the window hides and
 * deletes itself before the result is passed on. A QPointer guards both callbacks, because the
 * window may already be gone when the process reports.
 */
#include "dial/dial_form.h"

#include "common/form_texts_apply.h"
#include "dial_process.h"
#include "lang/string_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TDialForm::TDialForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("dialform"));
    setWindowTitle(QString::fromUtf8(u8"拨号窗口"));
    m_label->setObjectName(QStringLiteral("lbl"));
    m_label->setMinimumWidth(240);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    auto *cancel = new QPushButton(Str(STR_CANCEL), this);
    cancel->setObjectName(QStringLiteral("Button1"));
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &TDialForm::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(m_label, 1);
    row->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    resize(322, 65);
}

void TDialForm::Attach(TDialProcess &process)
{
    m_process = &process;
    QPointer<TDialForm> self(this);
    process.onStatus = [self](TDialProcess &, const QString &status) {
        if (self)
            self->m_label->setText(status);
    };
    // Keeps the handler set before Attach; it runs after the window's cleanup, even when the
    // window no longer exists.
    auto finished = process.onFinished;
    process.onFinished = [self, finished](TDialProcess &p, TDialProcess::TResult result) {
        if (self) {
            self->m_process = nullptr;
            self->hide();
            self->deleteLater();
        }
        if (finished)
            finished(p, result);
    };
    // A process that already has a status shows it at once instead of waiting for its next report.
    if (!process.Status().isEmpty())
        m_label->setText(process.Status());
}

QString TDialForm::Status() const { return m_label->text(); }

void TDialForm::showEvent(QShowEvent *event)
{
    ApplyFormTexts(this, QStringLiteral("dial_form"));
    QDialog::showEvent(event);
}

void TDialForm::reject()
{
    // Cancel ends the process, whose end closes the window.
    if (m_process && m_process->Running()) {
        m_process->Cancel();
        return;
    }
    // With no running process, Cancel closes the window like any dialog.
    QDialog::reject();
}
