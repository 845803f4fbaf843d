/*
 * Builds a login prompt with a user field, a star-masked password field and a save box, filled
 * from the site record when one is given. Closing it by any path goes through done(): the fields
 * are packed into m_answer, handed to StoreAnsweredLogin for the site, and OnAnswered is raised
 * the first time only. AskLogin() creates the dialog on the heap, opens it without blocking and
 * has it delete itself once the callback has been called.
 */
#include "password_prompt/password_dlg.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "lang/string_table.h"
#include "settings/site_info.h"
#include "shell/password_answer.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The password field masks with "*" whatever the desktop style's mask is.
class StarMaskStyle : public QProxyStyle
{
public:
    // Only the password-character hint is replaced, with '*'; every other hint goes to the base
    // proxy style, so the field otherwise looks like the desktop style.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TPasswordDlg::TPasswordDlg(TSiteInfo *site, QWidget *parent)
    : QDialog(parent)
    , m_site(site)
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_save(new QCheckBox(QString::fromUtf8(u8"保存用户及口令，下次不用输入"), this))
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QString::fromUtf8(u8"口令输入"));

    m_user->setObjectName(QStringLiteral("user"));
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    // Parenting the style to the password field ties its lifetime to that field, because
    // QWidget::setStyle does not take ownership of the style.
    auto *mask = new StarMaskStyle;
    mask->setParent(m_password);
    m_password->setStyle(mask);
    m_save->setObjectName(QStringLiteral("chksavepasswd"));
    m_user->setMinimumWidth(160);

    auto *userLabel = new QLabel(QString::fromUtf8(u8"用户名"), this);
    userLabel->setObjectName(QStringLiteral("Label2"));
    userLabel->setBuddy(m_user);
    auto *passwordLabel = new QLabel(QString::fromUtf8(u8"输入口令"), this);
    passwordLabel->setObjectName(QStringLiteral("Label1"));
    passwordLabel->setBuddy(m_password);

    auto *ok = new QPushButton(Str(STR_OK), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(Str(STR_CANCEL), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QFormLayout;
    fields->addRow(userLabel, m_user);
    fields->addRow(passwordLabel, m_password);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_save);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_save);
    setTabOrder(m_save, ok);
    setTabOrder(ok, cancel);

    // With no site the fields start empty and the save box unchecked.
    if (m_site)
        Fill(m_site->user, m_site->passwd, m_site->savepasswd);
}

void TPasswordDlg::Fill(const QString &user, const QString &password, bool save)
{
    m_user->setText(user);
    m_password->setText(password);
    m_save->setChecked(save);
}

void TPasswordDlg::showEvent(QShowEvent *event)
{
    // The form texts are applied on every show, before the base class shows the dialog, so the
    // translated captions are in place for the first paint.
    ApplyFormTexts(this, QStringLiteral("passwd_form"));
    QDialog::showEvent(event);
    // An empty user name gets the caret first; a known one sends it to the password, since that is
    // what is usually missing.
    if (m_user->text().isEmpty())
        m_user->setFocus();
    else
        m_password->setFocus();
}

void TPasswordDlg::done(int result)
{
    // The answer is rebuilt on every close and carries whether the dialog was accepted, so what
    // PasswordAnswer keeps on a cancel is decided there.
    m_answer = PasswordAnswer(result == QDialog::Accepted, m_user->text(), m_password->text(),
                              m_save->isChecked());
    // A store failure is reported with the site's ini file name, but the dialog still closes and
    // the answer is still delivered.
    if (m_site && !StoreAnsweredLogin(*m_site, m_answer))
        ErrorBox(this, Str(STR_FileWrite) + QStringLiteral(": ") + m_site->IniFileName());
    QDialog::done(result);
    // done() can run more than once on one dialog; this flag lets OnAnswered fire only for the
    // first close.
    if (m_answered)
        return;
    m_answered = true;
    if (OnAnswered)
        OnAnswered(this, m_answer);
}

TPasswordDlg *AskLogin(QWidget *parent, TSiteInfo *site,
                       std::function<void(const TCredentials &answer)> answered)
{
    auto *dlg = new TPasswordDlg(site, parent);
    // deleteLater is needed because this lambda runs inside the dialog's own done(); deleting at
    // once would free the object while it is still running.
    dlg->OnAnswered = [answered = std::move(answered)](TPasswordDlg *sender, const TCredentials &answer) {
        sender->deleteLater();
        if (answered)
            answered(answer);
    };
    // With a parent only that window is blocked; without one the whole application is.
    dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, unlike exec(); the caller's answer arrives later through the
    // callback.
    dlg->open();
    return dlg;
}
