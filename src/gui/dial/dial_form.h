#pragma once

// The dial window: shows the dial process's status while a connection is
// made before a timed run, with Cancel. It stays on top and is not modal;
// the process answers the scheduler, the window only shows it.

#include <QDialog>
#include <QPointer>

class QLabel;
class TDialProcess;

class TDialForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDialForm(QWidget *parent = nullptr);

    // Follows process: its status in the label, Cancel to cancel it, and
    // the window closes when it is over.
    void Attach(TDialProcess &process);
    QString Status() const;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    QLabel *m_label;
    TDialProcess *m_process = nullptr;
};
