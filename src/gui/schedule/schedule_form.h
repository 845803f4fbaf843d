#pragma once

// The schedule dialog: which sites publish themselves, at which minute,
// with or without a compare and with which idle time-out, in which order
// the dialog lists them, and how the connection before a run is made.

#include "schedule/schedule_rows.h"
#include "settings/site_info.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class TRadioGroup;

class TScheduleForm : public QDialog
{
    Q_OBJECT
public:
    // The dial-up entries to offer; error gets the reason when they cannot
    // be listed (then the list is empty).
    using EntryLister = std::function<QStringList(QString *error)>;

    TScheduleForm(const QStringList &mainListOrder, EntryLister entries, QWidget *parent = nullptr);

    // Fills every control from the files; done when the dialog is shown.
    void Fill();

    // OK: the global settings, then each row's schedule, then [upsites].
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillEntries();
    void ConnectionTypeChanged(int index);
    void RowChanged();
    void StoreEditors();
    void SetEditorsEnabled(bool on);
    void MoveRow(int delta);

    QStringList m_mainList;
    EntryLister m_entries;
    TSiteInfo m_settings;
    std::vector<TScheduleInfo> m_rows; // row i of the list holds m_rows[i]
    int m_current = -1;                // CurrentEntry: the row the editors show
    bool m_filled = false;

    QListWidget *m_sites;
    QPushButton *m_up;
    QPushButton *m_down;
    QGroupBox *m_transfer;
    QCheckBox *m_compare;
    QSpinBox *m_hour;
    QSpinBox *m_minute;
    QSpinBox *m_overtime;
    TRadioGroup *m_connectType;
    QGroupBox *m_dial;
    QComboBox *m_connects;
    QCheckBox *m_autodial;
    QSpinBox *m_redial;
    QLineEdit *m_dialUser;
    QLineEdit *m_dialPassword;
    QCheckBox *m_saveDial;
};
