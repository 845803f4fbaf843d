/*
 * Tests the login prompt built from a saved site. It checks which field gets the first focus, how
 * the fields are filled from the site, and how the password is masked. It checks that English
 * mnemonics reach their fields, and what OK and Cancel return and write to the site file. It also
 * checks the non-blocking AskLogin path, which hands the answer to a callback. The fixture saves a
 * site named "web" with an empty user and password, so every dialog and every reread starts from a
 * known file. Modal runs are driven by a lambda given to ModalAnswer, which types and clicks in
 * the dialog while exec() runs.
 */
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "password_prompt/password_dlg.h"
#include "platform/ini_file.h"
#include "settings/site_info.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

class PasswordPromptTest : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // The site directory has to exist before Save can write the site file; a failed mkpath or
        // Save stops the test during set-up.
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
        m_site.name = "web";
        m_site.host = "127.0.0.1";
        m_site.user = "";
        m_site.passwd = "";
        ASSERT_TRUE(m_site.Save());
    }

    // Each dialog is given this object's address, so it must outlive every dialog built in a test
    // body.
    TSiteInfo m_site;
};

TEST_F(PasswordPromptTest, FocusStartsInTheFirstEmptyPlace)
{
    struct Case {
        const char *user;
        const char *focus;
    };
    // A known user name sends the focus on to the "Password" field; an empty name leaves it in the
    // "user" field.
    const Case cases[] = {{"webmaster", "Password"}, {"", "user"}};
    for (const Case &c : cases) {
        m_site.user = c.user;
        TPasswordDlg dlg(&m_site);
        dlg.show();
        // Focus is only meaningful once the window is both exposed and active, so both waits must
        // pass before focusWidget() is read.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        ASSERT_NE(dlg.focusWidget(), nullptr);
        EXPECT_EQ(dlg.focusWidget()->objectName(), QLatin1String(c.focus)) << c.user;
        EXPECT_EQ(dlg.findChild<QLineEdit *>("user")->text(), QLatin1String(c.user));
        // The dialog is closed before the next case builds a new one on the same site.
        dlg.reject();
    }
}

TEST_F(PasswordPromptTest, FieldsComeFromTheSiteAndThePasswordIsMasked)
{
    m_site.user = "me";
    m_site.passwd = "secret";
    m_site.savepasswd = true;
    TPasswordDlg dlg(&m_site);
    EXPECT_EQ(dlg.findChild<QLineEdit *>("Password")->text(), u"secret");
    auto *password = dlg.findChild<QLineEdit *>("Password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The masking glyph comes from the style hint asked for this field, and it must be '*'.
    EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
              int(u'*'));
    EXPECT_TRUE(dlg.findChild<QCheckBox *>("chksavepasswd")->isChecked());
    // Each label is the buddy of its field, so the label's mnemonic moves the focus to that field.
    EXPECT_EQ(dlg.findChild<QLabel *>("Label1")->buddy(), dlg.findChild<QLineEdit *>("Password"));
    EXPECT_EQ(dlg.findChild<QLabel *>("Label2")->buddy(), dlg.findChild<QLineEdit *>("user"));
    EXPECT_TRUE(dlg.findChild<QPushButton *>("OKBtn")->isDefault());
}

TEST_F(PasswordPromptTest, EnglishLabelsReachTheirFieldsByKeyboard)
{
    // Switches to the shipped English texts, whose label texts carry the '&' mnemonics used below.
    Choose(ShippedEnglish(), QStringLiteral("English"));
    LoadLanguage();
    m_site.user = "me";
    TPasswordDlg dlg(&m_site);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(dlg.findChild<QLabel *>("Label2")->text(), u"&User name:");
    // Alt+U works through the '&U' in Label2's text; Alt+P relies on Label1, the password field's
    // buddy.
    QTest::keyClick(&dlg, Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QLineEdit *>("user"));
    QTest::keyClick(&dlg, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QLineEdit *>("Password"));
    // Tab from the password field must land on the save box, which fixes that part of the tab
    // order.
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QCheckBox *>("chksavepasswd"));
    dlg.reject();
}

// What comes back and what reaches the site file, by button and save box.
TEST_F(PasswordPromptTest, ResultsAndTheSiteFile)
{
    struct Case {
        const char *name;
        bool ok;
        bool save;
        const char *user;     // expected answer
        const char *password;
        const char *fileUser; // the site file's user afterwards
    };
    // Cancel returns an empty answer and writes nothing, even with the save box checked. OK
    // without saving returns the typed values but leaves the file's user empty. OK with saving
    // also writes the user and the password.
    const Case cases[] = {
        {"cancel", false, true, "", "", ""},
        {"ok", true, false, "me", "pw", ""},
        {"ok and save", true, true, "me", "pw", "me"},
    };
    for (const Case &c : cases) {
        // Each case first resets the site file to empty, so one case's saved values cannot leak
        // into the next case.
        m_site.user.clear();
        m_site.passwd.clear();
        m_site.savepasswd = false;
        ASSERT_TRUE(m_site.Save());
        TPasswordDlg dlg(&m_site);
        ModalAnswer answer([&](QWidget *modal) {
            QTest::keyClicks(modal->findChild<QLineEdit *>("user"), "me");
            QTest::keyClicks(modal->findChild<QLineEdit *>("Password"), "pw");
            // setChecked is used instead of a click, so the box ends in the wanted state whatever
            // state it started in.
            modal->findChild<QCheckBox *>("chksavepasswd")->setChecked(c.save);
            QTest::mouseClick(modal->findChild<QPushButton *>(c.ok ? "OKBtn" : "CancelBtn"),
                              Qt::LeftButton);
        });
        // Blocks until the lambda has clicked OK or Cancel.
        dlg.exec();
        EXPECT_TRUE(answer.Answered()) << c.name;
        EXPECT_EQ(dlg.Answer().User, QLatin1String(c.user)) << c.name;
        EXPECT_EQ(dlg.Answer().Password, QLatin1String(c.password)) << c.name;
        TSiteInfo reread;
        // A fresh TSiteInfo read from disk shows what was actually saved, not what is only held in
        // memory.
        reread.Load("web");
        EXPECT_EQ(reread.user, QLatin1String(c.fileUser)) << c.name;
        EXPECT_EQ(reread.savepasswd, c.ok && c.save) << c.name;
        if (c.ok && c.save) {
            EXPECT_EQ(reread.passwd, u"pw");
            // After a save, the dialog has also updated the TSiteInfo it was given.
            EXPECT_EQ(m_site.user, u"me");
        }
    }
}

// The transfer window's way: open, go on, get the answer when it closes.
TEST_F(PasswordPromptTest, AskLoginAnswersWithoutBlocking)
{
    m_site.user = "me";
    std::optional<TCredentials> got;
    // The QPointer turns null once the dialog is deleted; the lambda stores whatever answer the
    // callback receives.
    QPointer<TPasswordDlg> dlg = AskLogin(nullptr, &m_site, [&](const TCredentials &a) { got = a; });
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(got.has_value()); // it returned before any answer
    QTest::keyClicks(dlg->findChild<QLineEdit *>("Password"), "pw");
    // Return in the password field acts as OK, because OKBtn is the default button.
    QTest::keyClick(dlg->findChild<QLineEdit *>("Password"), Qt::Key_Return);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->User, u"me");
    EXPECT_EQ(got->Password, u"pw");
    // After answering, the dialog goes away without the caller deleting it; the wait allows up to
    // 2000 ms for that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));

    got.reset();
    dlg = AskLogin(nullptr, &m_site, [&](const TCredentials &a) { got = a; });
    // Escape cancels the dialog. The callback still runs, with an empty user and password,
    // although the site's user is "me".
    QTest::keyClick(dlg, Qt::Key_Escape);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->User.isEmpty());
    EXPECT_TRUE(got->Password.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));
}

} // namespace
