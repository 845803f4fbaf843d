/*
 * Tests Tmodiform, the editor for a single upload entry. SetEditMode picks the label text and
 * whether both path fields can be edited. EditUploadEntry shows the form modally, and ModalAnswer
 * fills it in and closes it. The paths are written back only when the user presses OK, and on OK
 * backslashes in the remote path become slashes. The last test checks the label buddies and the
 * default button.
 */
#include "entry_editor/modi_form.h"
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "lang/string_table.h"
#include "support/qt_printers.h"
#include "sync/jobs/job.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class EntryEditorTest : public LangTest
{
};

TEST_F(EntryEditorTest, TheEntryKindSetsTheLabelAndLocksDeletes)
{
    struct Case {
        int mode;
        QString label;
        bool enabled;
    };
    // Delete and remove-dir entries lock both fields; the last case, the bare value 3, expects an
    // empty label with the fields enabled.
    const Case cases[] = {
        {JobDelete, Str(STR_DEL), false},  {JobRemoveDir, Str(STR_RMD), false},
        {JobPutAscii, Str(STR_PUT), true}, {JobMakeDir, Str(STR_MKD), true},
        {JobPutBinary, Str(STR_PUT), true}, {3, QString(), true},
    };
    for (const Case &c : cases) {
        Tmodiform form;
        form.SetEditMode(c.mode);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        auto *local = form.findChild<QLineEdit *>("elocal");
        auto *remote = form.findChild<QLineEdit *>("eremote");
        EXPECT_EQ(form.findChild<QLabel *>("lbl")->text(), c.label) << c.mode;
        EXPECT_EQ(local->isEnabled(), c.enabled) << c.mode;
        EXPECT_EQ(remote->isEnabled(), c.enabled) << c.mode;
        // The local field looks like a field only when it is one.
        const QPalette::ColorRole look = c.enabled ? QPalette::Base : QPalette::Button;
        EXPECT_EQ(local->palette().color(QPalette::Disabled, QPalette::Base),
                  form.palette().color(QPalette::Active, look))
            << c.mode;
    }
}

TEST_F(EntryEditorTest, OkTurnsBackslashesOfTheRemoteFieldIntoSlashes)
{
    QString local = QStringLiteral("/web/a.htm");
    QString remote = QStringLiteral("/www/a.htm");
    // The answer types into both fields and then presses Return in the remote field, which fires
    // the default button.
    ModalAnswer answer([](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>("eremote");
        edit->clear();
        QTest::keyClicks(edit, "\\www\\sub\\b.htm");
        auto *localEdit = modal->findChild<QLineEdit *>("elocal");
        localEdit->clear();
        QTest::keyClicks(localEdit, "/web/sub\\b.htm");
        QTest::keyClick(edit, Qt::Key_Return); // the default button
    });
    // True means OK was pressed and both strings were written back.
    EXPECT_TRUE(EditUploadEntry(nullptr, JobPutBinary, &local, &remote));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(remote, u"/www/sub/b.htm");
    // Only the remote path is rewritten: "\www\sub\b.htm" becomes "/www/sub/b.htm".
    EXPECT_EQ(local, u"/web/sub\\b.htm"); // the local path is taken as typed
}

TEST_F(EntryEditorTest, CancelKeepsTheEntry)
{
    QString local = QStringLiteral("/web/a.htm");
    QString remote = QStringLiteral("/www/a.htm");
    ModalAnswer answer([](QWidget *modal) {
        // The field is changed before Cancel, so the unchanged strings below prove that nothing is
        // written back.
        modal->findChild<QLineEdit *>("eremote")->setText("\\x");
        QTest::mouseClick(modal->findChild<QPushButton *>("Button2"), Qt::LeftButton);
    });
    EXPECT_FALSE(EditUploadEntry(nullptr, JobPutAscii, &local, &remote));
    EXPECT_EQ(remote, u"/www/a.htm");
    EXPECT_EQ(local, u"/web/a.htm");
}

TEST_F(EntryEditorTest, LabelsLeadToTheirFields)
{
    Tmodiform form;
    // With a buddy, the label's mnemonic moves focus to its field.
    EXPECT_EQ(form.findChild<QLabel *>("Label1")->buddy(), form.findChild<QLineEdit *>("elocal"));
    EXPECT_EQ(form.findChild<QLabel *>("Label2")->buddy(), form.findChild<QLineEdit *>("eremote"));
    EXPECT_TRUE(form.findChild<QPushButton *>("Button1")->isDefault());
}

} // namespace
