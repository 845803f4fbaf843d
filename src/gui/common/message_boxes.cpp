/*
 * Builds each message box by hand so that the button captions come from Str and the buttons carry
 * fixed object names. The four plain boxes all go through Show, which maps the clicked button to
 * Accepted or Rejected. InputBox uses a QInputDialog with the same captions and writes back only
 * on OK.
 */
#include "common/message_boxes.h"

#include "lang/string_table.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

const char *const MessageOkButtonName = "msgok";
const char *const MessageCancelButtonName = "msgcancel";

namespace {

QString BoxTitle()
{
    const QString name = QApplication::applicationDisplayName();
    // Falls back to a fixed title when the application sets no display name.
    return name.isEmpty() ? QStringLiteral("siteward") : name;
}

int Show(QWidget *parent, QMessageBox::Icon icon, const QString &text, bool withCancel)
{
    QMessageBox box(icon, BoxTitle(), text, QMessageBox::NoButton, parent);
    QPushButton *ok = box.addButton(Str(STR_OK), QMessageBox::AcceptRole);
    ok->setObjectName(QLatin1String(MessageOkButtonName));
    box.setDefaultButton(ok);
    if (withCancel) {
        QPushButton *cancel = box.addButton(Str(STR_CANCEL), QMessageBox::RejectRole);
        cancel->setObjectName(QLatin1String(MessageCancelButtonName));
        box.setEscapeButton(cancel);
    } else {
        // With OK as the only button, Escape counts as clicking OK, so such a box always reports
        // Accepted.
        box.setEscapeButton(ok);
    }
    box.exec();
    // Anything other than clicking OK gives Rejected, including Cancel and Escape when Cancel is
    // present.
    return box.clickedButton() == ok ? QDialog::Accepted : QDialog::Rejected;
}

} // namespace

void ErrorBox(QWidget *parent, const QString &text)
{
    Show(parent, QMessageBox::Critical, text, false);
}

void InfoBox(QWidget *parent, const QString &text)
{
    Show(parent, QMessageBox::Information, text, false);
}

void PlainMessage(QWidget *parent, const QString &text)
{
    Show(parent, QMessageBox::NoIcon, text, false);
}

bool ConfirmOkCancel(QWidget *parent, const QString &text)
{
    return Show(parent, QMessageBox::Question, text, true) == QDialog::Accepted;
}

bool InputBox(QWidget *parent, const QString &title, const QString &prompt, QString *text)
{
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(*text);
    box.setOkButtonText(Str(STR_OK));
    box.setCancelButtonText(Str(STR_CANCEL));
    // On cancel *text is left untouched, so the caller keeps its default.
    if (box.exec() != QDialog::Accepted)
        return false;
    *text = box.textValue();
    return true;
}
