/*
 * Edits the local and remote paths of one upload-list entry in a fixed-size modal dialog. The edit
 * mode goes through EntryEditRules, whose result names the operation and decides whether the
 * fields can be edited. ApplyMode runs in the constructor, on each mode change and on each show;
 * the run on show comes after ApplyFormTexts so the operation text follows the active language. On
 * OK the remote path goes through EditedRemotePath before the dialog closes, so callers read the
 * edited path. EditUploadEntry wraps the whole round trip.
 */
#include "entry_editor/modi_form.h"

#include "common/form_texts_apply.h"
#include "lang/string_table.h"
#include "shell/entry_edit_rules.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tmodiform::Tmodiform(QWidget *parent)
    : QDialog(parent)
    , m_operation(new QLabel(this))
    , m_local(new QLineEdit(this))
    , m_remote(new QLineEdit(this))
{
    setObjectName(QStringLiteral("modiform"));
    setWindowTitle(QString::fromUtf8(u8"修改结点信息"));

    m_operation->setObjectName(QStringLiteral("lbl"));
    QFont bold = m_operation->font();
    bold.setBold(true);
    m_operation->setFont(bold);
    m_local->setObjectName(QStringLiteral("elocal"));
    m_remote->setObjectName(QStringLiteral("eremote"));
    // Long paths: the fields start wide enough to read one.
    m_local->setMinimumWidth(240);
    m_remote->setMinimumWidth(240);

    auto *localLabel = new QLabel(QString::fromUtf8(u8"本地文件或目录"), this);
    localLabel->setObjectName(QStringLiteral("Label1"));
    localLabel->setBuddy(m_local);
    auto *remoteLabel = new QLabel(QString::fromUtf8(u8"主机文件或目录"), this);
    remoteLabel->setObjectName(QStringLiteral("Label2"));
    remoteLabel->setBuddy(m_remote);

    auto *ok = new QPushButton(Str(STR_OK), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(Str(STR_CANCEL), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(localLabel, 0, 0);
    fields->addWidget(m_local, 0, 1);
    fields->addWidget(remoteLabel, 1, 0);
    fields->addWidget(m_remote, 1, 1);
    fields->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_operation);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // A fixed dialog: as large as its texts need, never resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order runs local, remote, OK, Cancel, independent of the order the widgets were created
    // in.
    setTabOrder(m_local, m_remote);
    setTabOrder(m_remote, ok);
    setTabOrder(ok, cancel);
    // Run here so a dialog used without SetEditMode still shows mode 0's operation text and field
    // state.
    ApplyMode();
}

void Tmodiform::SetEditMode(int mode)
{
    m_mode = mode;
    ApplyMode();
}

void Tmodiform::SetLocalText(const QString &text) { m_local->setText(text); }
void Tmodiform::SetRemoteText(const QString &text) { m_remote->setText(text); }
QString Tmodiform::LocalText() const { return m_local->text(); }
QString Tmodiform::RemoteText() const { return m_remote->text(); }

void Tmodiform::ApplyMode()
{
    const TEntryEditRules rules = EntryEditRules(m_mode);
    m_operation->setText(rules.Operation);
    m_local->setEnabled(rules.FieldsEnabled);
    m_remote->setEnabled(rules.FieldsEnabled);
    // The local field shows plainly whether it can be typed into.
    const QColor look = palette().color(QPalette::Active,
                                        rules.FieldsEnabled ? QPalette::Base : QPalette::Button);
    QPalette field = m_local->palette();
    // All three colour groups get the same colour so the look does not change with focus or
    // enabled state; only the local field is recoloured.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        field.setColor(group, QPalette::Base, look);
    m_local->setPalette(field);
}

void Tmodiform::accept()
{
    // The rewritten path is put back into the field before accepting, so RemoteText after exec
    // returns it.
    m_remote->setText(EditedRemotePath(m_remote->text()));
    QDialog::accept();
}

void Tmodiform::showEvent(QShowEvent *event)
{
    ApplyFormTexts(this, QStringLiteral("modi_form"));
    ApplyMode(); // the operation's text follows the language
    // Focus goes to the local field only when it is enabled.
    if (m_local->isEnabled())
        m_local->setFocus();
    QDialog::showEvent(event);
}

bool EditUploadEntry(QWidget *parent, int editMode, QString *local, QString *remote)
{
    // The texts are copied back only on Accepted, so a cancel leaves local and remote as they were
    // given.
    Tmodiform form(parent);
    form.SetEditMode(editMode);
    form.SetLocalText(*local);
    form.SetRemoteText(*remote);
    if (form.exec() != QDialog::Accepted)
        return false;
    *local = form.LocalText();
    *remote = form.RemoteText();
    return true;
}
