#pragma once

// The upload-list entry editor: the local and remote paths of one entry.
// The entry's kind (EditMode, the job kind) names the operation above the
// fields; a delete entry only shows what goes, so its fields are locked.
// On OK the remote path takes forward slashes only.

#include <QDialog>

class QLabel;
class QLineEdit;

class Tmodiform : public QDialog
{
    Q_OBJECT

public:
    explicit Tmodiform(QWidget *parent = nullptr);

    void SetEditMode(int mode);
    int EditMode() const { return m_mode; }

    void SetLocalText(const QString &text);
    void SetRemoteText(const QString &text);
    QString LocalText() const;
    QString RemoteText() const;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ApplyMode();

    int m_mode = 0;
    QLabel *m_operation;
    QLineEdit *m_local;
    QLineEdit *m_remote;
};

// Edits one entry modally; on OK local and remote take the new texts and
// true comes back.
bool EditUploadEntry(QWidget *parent, int editMode, QString *local, QString *remote);
