#pragma once

// The password prompt: the login of a site that stores none. It is filled
// from the site record; when a user name is there already the caret waits
// in the password field. Accepted with the save box checked, the typed
// login becomes the site's stored one and the site file is written.
//
// A transfer window asks it from the run's credentials question without
// blocking: AskLogin() opens it window-modal and hands the answer to a
// callback when it closes; exec() serves callers that can wait.

#include "sync/run/run_events.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class TSiteInfo;

class TPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    // site may be nullptr: then nothing is saved.
    explicit TPasswordDlg(TSiteInfo *site, QWidget *parent = nullptr);

    // Puts a login in the fields (the constructor does so from the site).
    void Fill(const QString &user, const QString &password, bool save);

    // The login given back: empty unless accepted (valid once closed).
    TCredentials Answer() const { return m_answer; }

    // Raised once when the prompt closes, after a checked save box has
    // been stored in the site.
    std::function<void(TPasswordDlg *sender, const TCredentials &answer)> OnAnswered;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TSiteInfo *m_site;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_save;
    TCredentials m_answer;
    bool m_answered = false;
};

// Opens the prompt for site without waiting; answered gets the login when
// it closes (empty when cancelled), and the prompt frees itself after.
TPasswordDlg *AskLogin(QWidget *parent, TSiteInfo *site,
                       std::function<void(const TCredentials &answer)> answered);
