/*
 * Builds the schedule dialog: a checkable site list with up and down buttons, per-site editors
 * (compare, start hour and minute, idle timeout), a connection-type radio group and dial-up
 * settings. Fill() runs on the first show; it loads the common settings into the dial controls and
 * one TScheduleInfo per site into m_rows, in the order given by ScheduleDialogOrder. The editors
 * show m_rows[m_current]. StoreEditors writes them back before the current row changes, before a
 * move and on OK. accept() saves the common settings and then the rows with their check marks, and
 * reports any write failure in a single message.
 */
#include "schedule/schedule_form.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "common/radio_group.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The buddy is optional; the unit labels next to the number fields pass null and only name the
// unit.
QLabel *Label(const char *name, const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// Values outside low..high are clamped by QSpinBox, so a stored time out of range shows its
// nearest limit.
QSpinBox *Spin(const char *name, int low, int high, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(low, high);
    return spin;
}

// A disabled number field shows nothing, as an emptied edit would.
void Blank(QSpinBox *spin, bool blank)
{
    // QSpinBox shows the special text only when the value equals its minimum, so a single space
    // plus setValue(minimum) shows an empty field. Clearing the text on enable lets a real
    // minimum, such as hour 0, show as a number again.
    spin->setSpecialValueText(blank ? QStringLiteral(" ") : QString());
    if (blank)
        spin->setValue(spin->minimum());
}

} // namespace

// The editors start disabled; they only come on once a site row is current.
TScheduleForm::TScheduleForm(const QStringList &mainListOrder, EntryLister entries, QWidget *parent)
    : QDialog(parent), m_mainList(mainListOrder), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("scheduleform"));
    setWindowTitle(QStringLiteral("定时上传设置"));

    m_sites = new QListWidget(this);
    m_sites->setObjectName(QStringLiteral("sites"));
    m_up = new QPushButton(QStringLiteral("上移"), this);
    m_up->setObjectName(QStringLiteral("btnup"));
    m_down = new QPushButton(QStringLiteral("下移"), this);
    m_down->setObjectName(QStringLiteral("btndown"));

    m_transfer = new QGroupBox(QStringLiteral("传输选项"), this);
    m_transfer->setObjectName(QStringLiteral("GroupBox2"));
    m_compare = new QCheckBox(QStringLiteral("进行文件比较"), m_transfer);
    m_compare->setObjectName(QStringLiteral("chkcompare"));
    m_hour = Spin("ehh", 0, 23, m_transfer);
    m_minute = Spin("enn", 0, 59, m_transfer);
    // The idle timeout runs from 5 to 100 minutes, so a stored 0 or 200 is shown and saved as 5 or
    // 100.
    m_overtime = Spin("eovertime", 5, 100, m_transfer);
    auto *time = new QHBoxLayout;
    time->addWidget(m_hour);
    time->addWidget(Label("lblhour", QStringLiteral("点"), nullptr, m_transfer));
    time->addWidget(m_minute);
    time->addWidget(Label("lblminute1", QStringLiteral("分"), nullptr, m_transfer));
    time->addStretch();
    auto *timeout = new QHBoxLayout;
    timeout->addWidget(m_overtime);
    timeout->addWidget(Label("lblminute2", QStringLiteral("分"), nullptr, m_transfer));
    timeout->addStretch();
    auto *transfer = new QFormLayout(m_transfer);
    transfer->addRow(m_compare);
    transfer->addRow(Label("lblstarttime", QStringLiteral("开始时间:"), m_hour, m_transfer), time);
    transfer->addRow(Label("lbltimeout", QStringLiteral("空闲超时:"), m_overtime, m_transfer), timeout);
    // The minute field sits after the hour field under a single row label, so it is given an
    // accessible name of its own.
    m_minute->setAccessibleName(QStringLiteral("minute"));

    m_connectType = new TRadioGroup(QStringLiteral("网络连接方式"),
                                    {QStringLiteral("拨号连接"), QStringLiteral("局域网连接")}, this);
    m_connectType->setObjectName(QStringLiteral("connecttype"));

    m_dial = new QGroupBox(QStringLiteral("拨号属性设置"), this);
    m_dial->setObjectName(QStringLiteral("GroupBox1"));
    m_connects = new QComboBox(m_dial);
    m_connects->setObjectName(QStringLiteral("connects"));
    // Autodial and save-password sit outside the dial group, so ConnectionTypeChanged has to
    // enable them separately. The box is tristate, but accept() counts only a full check as on.
    m_autodial = new QCheckBox(QStringLiteral("必要时自动拨号"), this);
    m_autodial->setObjectName(QStringLiteral("chkautodial"));
    m_autodial->setTristate(true);
    m_redial = Spin("eredialtimes", 0, 99, m_dial);
    m_dialUser = new QLineEdit(m_dial);
    m_dialUser->setObjectName(QStringLiteral("edialuser"));
    m_dialPassword = new QLineEdit(m_dial);
    m_dialPassword->setObjectName(QStringLiteral("edialpasswd"));
    m_dialPassword->setEchoMode(QLineEdit::Password);
    m_saveDial = new QCheckBox(QStringLiteral("保存口令"), this);
    m_saveDial->setObjectName(QStringLiteral("chksavedial"));
    auto *dial = new QFormLayout(m_dial);
    dial->addRow(Label("lblconnect", QStringLiteral("拨号连接:"), m_connects, m_dial), m_connects);
    dial->addRow(Label("lblretry", QStringLiteral("出错重试:"), m_redial, m_dial), m_redial);
    dial->addRow(Label("lbluser", QStringLiteral("用户名:"), m_dialUser, m_dial), m_dialUser);
    dial->addRow(Label("lblpassword", QStringLiteral("口令:"), m_dialPassword, m_dial), m_dialPassword);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnok"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btncancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *left = new QVBoxLayout;
    left->addWidget(Label("lblsitelist", QStringLiteral("上传站点列表:"), m_sites, this));
    left->addWidget(m_sites, 1);
    auto *move = new QHBoxLayout;
    move->addWidget(m_up);
    move->addWidget(m_down);
    left->addLayout(move);
    auto *right = new QVBoxLayout;
    right->addWidget(m_transfer);
    right->addWidget(m_connectType);
    right->addWidget(m_autodial);
    right->addWidget(m_dial);
    right->addWidget(m_saveDial);
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);
    resize(511, 261);

    // Row changes and moves are wired only after every editor exists, because RowChanged writes
    // into all of them.
    connect(m_connectType, &TRadioGroup::ItemIndexChanged, this, &TScheduleForm::ConnectionTypeChanged);
    connect(m_sites, &QListWidget::currentRowChanged, this, &TScheduleForm::RowChanged);
    connect(m_up, &QPushButton::clicked, this, [this] { MoveRow(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { MoveRow(1); });
    // No row is current yet, so the editors start blank and disabled.
    SetEditorsEnabled(false);
}

void TScheduleForm::showEvent(QShowEvent *event)
{
    // Fill runs only once, so hiding and showing the dialog again keeps unsaved edits.
    if (!m_filled)
        Fill();
    QDialog::showEvent(event);
}

void TScheduleForm::Fill()
{
    // The dial-up entries are listed before the settings load, so the stored entry can be matched
    // against them below.
    m_filled = true;
    ApplyFormTexts(this, QStringLiteral("schedule_form"));
    FillEntries();
    m_settings.LoadCommon();
    m_autodial->setCheckState(m_settings.autodial ? Qt::Checked : Qt::Unchecked);
    m_connectType->SetItemIndex(m_settings.usedial ? 0 : 1);
    // Called directly so the enabled state of the dial controls follows the loaded type whether or
    // not SetItemIndex signals.
    ConnectionTypeChanged(m_connectType->ItemIndex());
    m_redial->setValue(m_settings.redialtimes);
    m_saveDial->setChecked(m_settings.savedial);
    m_dialUser->setText(m_settings.dialuser);
    m_dialPassword->setText(m_settings.dialpasswd);
    // Starting from -1 leaves nothing selected when the stored entry is not listed; when several
    // entries match ignoring case, the last one wins.
    m_connects->setCurrentIndex(-1);
    for (int i = 0; i < m_connects->count(); ++i)
        if (m_connects->itemText(i).compare(m_settings.entry, Qt::CaseInsensitive) == 0)
            m_connects->setCurrentIndex(i);

    // m_current is reset before the rows are cleared, and signals are blocked, so StoreEditors
    // cannot write into a row that is being replaced.
    m_current = -1;
    m_rows.clear();
    m_sites->blockSignals(true);
    m_sites->clear();
    for (const QString &name : ScheduleDialogOrder(m_mainList)) {
        // The record and the list item are added together, which keeps row i of the list tied to
        // m_rows[i].
        m_rows.push_back(LoadScheduleRow(name));
        auto *item = new QListWidgetItem(name, m_sites);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_rows.back().autoupload ? Qt::Checked : Qt::Unchecked);
    }
    // Signals are unblocked only after the current row is cleared, so no RowChanged runs during
    // the fill.
    m_sites->setCurrentRow(-1);
    m_sites->blockSignals(false);
    SetEditorsEnabled(false);
}

void TScheduleForm::FillEntries()
{
    m_connects->clear();
    // Without a lister the combo stays empty; on an error the message is shown and any returned
    // names are dropped.
    if (!m_entries)
        return;
    QString error;
    const QStringList entries = m_entries(&error);
    if (!error.isEmpty()) {
        ErrorBox(this, error);
        return;
    }
    m_connects->addItems(entries);
}

void TScheduleForm::ConnectionTypeChanged(int index)
{
    // Index 0 is dial-up; the LAN choice disables every dial control.
    const bool dial = index == 0;
    m_dial->setEnabled(dial);
    m_autodial->setEnabled(dial);
    m_saveDial->setEnabled(dial);
}

void TScheduleForm::StoreEditors()
{
    // With no current row (-1) or a stale index, nothing is written.
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return;
    TScheduleInfo &row = m_rows[size_t(m_current)];
    // Hour and minute are kept as text in the record; RowChanged turns them back into numbers with
    // toInt().
    row.hour = QString::number(m_hour->value());
    row.minute = QString::number(m_minute->value());
    row.compare = m_compare->isChecked();
    row.overtime = m_overtime->value();
}

void TScheduleForm::RowChanged()
{
    // By the time this slot runs, currentRow() already names the new row, but m_current still
    // names the old one, so the old row's edits are saved first.
    StoreEditors();
    const int row = m_sites->currentRow();
    if (row < 0) {
        SetEditorsEnabled(false);
        m_current = -1;
        return;
    }
    const TScheduleInfo &info = m_rows[size_t(row)];
    // The editors are enabled before the values are set: while still blank, setValue(0) on the
    // hour would keep showing the blank special text instead of 0.
    SetEditorsEnabled(true);
    m_compare->setChecked(info.compare);
    // Text that is not a number gives 0, which then appears as midnight or minute 0.
    m_hour->setValue(info.hour.toInt());
    m_minute->setValue(info.minute.toInt());
    m_overtime->setValue(info.overtime);
    // m_current is set last, so the StoreEditors call above saved into the previous row.
    m_current = row;
}

void TScheduleForm::SetEditorsEnabled(bool on)
{
    m_transfer->setEnabled(on);
    m_compare->setEnabled(on);
    // Disabling also clears compare and blanks the numbers, which is why callers save the editors
    // or reset m_current before disabling.
    if (!on)
        m_compare->setChecked(false);
    for (QSpinBox *spin : {m_hour, m_minute, m_overtime})
        Blank(spin, !on);
    m_up->setEnabled(on);
    m_down->setEnabled(on);
}

void TScheduleForm::MoveRow(int delta)
{
    const int from = m_sites->currentRow();
    // Example: the current row is 2 and delta is -1, so to is 1. On the top row, moving up gives
    // -1 and the call returns without doing anything.
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= m_sites->count())
        return;
    // Editors are saved while m_current still indexes the row about to move.
    StoreEditors();
    // Names, records and check marks move together.
    std::swap(m_rows[size_t(from)], m_rows[size_t(to)]);
    // With signals blocked, RowChanged does not run halfway through the move; m_current is set by
    // hand instead. The same item is reinserted, so its check mark travels with it.
    m_sites->blockSignals(true);
    QListWidgetItem *item = m_sites->takeItem(from);
    m_sites->insertItem(to, item);
    m_sites->setCurrentRow(to);
    m_sites->blockSignals(false);
    m_current = to;
}

void TScheduleForm::accept()
{
    // Reloading first keeps common settings this form does not show at their file values, instead
    // of whatever was loaded when the dialog opened.
    m_settings.LoadCommon();
    m_settings.usedial = m_connectType->ItemIndex() == 0;
    m_settings.entry = m_connects->currentText();
    m_settings.autodial = m_autodial->checkState() == Qt::Checked;
    m_settings.redialtimes = m_redial->value();
    m_settings.savedial = m_saveDial->isChecked();
    m_settings.dialuser = m_dialUser->text();
    m_settings.dialpasswd = m_dialPassword->text();
    // The result of the common save is kept, and the rows are still saved even when it failed.
    bool saved = m_settings.SaveCommon();
    // Stored before the check marks are read, so edits to the current row are included.
    StoreEditors();
    for (int i = 0; i < m_sites->count(); ++i)
        m_rows[size_t(i)].autoupload = m_sites->item(i)->checkState() == Qt::Checked;
    // SaveScheduleRows is on the left of &&, so it runs regardless of the earlier result. One
    // error box covers both writes, and the dialog closes either way.
    saved = SaveScheduleRows(m_rows) && saved;
    if (!saved)
        ErrorBox(this, Str(STR_FileWrite) + QStringLiteral(": ") + SettingsFile());
    QDialog::accept();
}
