/*
 * Tests the pure rules behind several dialogs. They cover which transfer-job kinds let their entry
 * be edited and what operation label each shows, and how an edited remote path is normalized. They
 * also cover how the file-info window sizes and places itself, and how a password prompt's answer
 * becomes connection credentials and, with the save box ticked, a stored site login. The password
 * cases run on SettingsTest, so site files can be saved and read back within one test.
 */
#include "../settings/settings_fixture.h"
#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "support/qt_printers.h"
#include "settings/site_info.h"
#include "shell/entry_edit_rules.h"
#include "shell/file_info_layout.h"
#include "shell/password_answer.h"
#include "sync/jobs/job.h"

#include <gtest/gtest.h>

namespace {

TEST(EntryEditRules, LabelAndFieldsFollowTheEntryKind)
{
    struct Case {
        int mode;
        QString operation;
        bool enabled;
    };
    // Delete and remove-directory jobs show their operation but lock the fields, while modes with
    // no known kind (here 9, 0 and -1) get an empty label and stay editable.
    const Case cases[] = {
        {JobDelete, Str(STR_DEL), false},   {JobRemoveDir, Str(STR_RMD), false},
        {JobPutAscii, Str(STR_PUT), true},  {JobMakeDir, Str(STR_MKD), true},
        {JobPutBinary, Str(STR_PUT), true}, {9, QString(), true},
        {0, QString(), true},               {-1, QString(), true},
    };
    for (const Case &c : cases) {
        const TEntryEditRules rules = EntryEditRules(c.mode);
        // The mode is streamed into the failure message so a failing row can be told apart from
        // the others.
        EXPECT_EQ(rules.Operation, c.operation) << c.mode;
        EXPECT_EQ(rules.FieldsEnabled, c.enabled) << c.mode;
    }
}

TEST(EntryEditRules, RemotePathTakesForwardSlashes)
{
    // Every backslash becomes a forward slash, and an empty path stays empty.
    EXPECT_EQ(EditedRemotePath(QStringLiteral("\\www\\sub\\a.htm")), u"/www/sub/a.htm");
    EXPECT_EQ(EditedRemotePath(QStringLiteral("/www/a.htm")), u"/www/a.htm");
    EXPECT_EQ(EditedRemotePath(QString()), u"");
}

TEST(FileInfoLayout, WidensToTheWidestLabelInOrder)
{
    struct Case {
        std::vector<TLabelExtent> labels;
        int width;
    };
    // The width is 10 plus the largest left-plus-width, with a right edge below zero counted as
    // zero. {60,100} gives 170, {200,5} gives 205+10=215, and {-50,20} reaches only -30, so it
    // gives 10.
    const Case cases[] = {
        {{}, 10},
        {{{0, 0}}, 10},
        {{{60, 20}, {60, 100}, {60, 30}, {60, 40}}, 170},
        // Left edges count too, not only widths.
        {{{60, 100}, {200, 5}}, 215},
        {{{-50, 20}}, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileInfoWidth(c.labels), c.width);
    // The position is offset by 10 on each axis from the given point.
    EXPECT_EQ(FileInfoPosition(QPoint(100, 200)), QPoint(110, 210));
}

// An empty subclass, giving the password tests the SettingsTest set-up and teardown under a name
// of their own.
class PasswordAnswerTest : public SettingsTest
{
};

TEST_F(PasswordAnswerTest, CancelGivesAnEmptyLoginAndNoConnection)
{
    // A cancelled prompt clears user and password and drops the save request, even when the box
    // was ticked.
    const TCredentials answer = PasswordAnswer(false, "me", "secret", true);
    EXPECT_EQ(answer.User, u"");
    EXPECT_EQ(answer.Password, u"");
    EXPECT_FALSE(answer.SavePassword);
    // A cancelled answer yields no credentials to connect with.
    EXPECT_FALSE(CredentialsToConnect(answer).has_value());
    // Accepted without a user name connects nobody either.
    EXPECT_FALSE(CredentialsToConnect(PasswordAnswer(true, "", "pw", false)).has_value());
}

TEST_F(PasswordAnswerTest, SaveBoxStoresTheLoginInTheSiteFile)
{
    // The site is saved first, so a stored login has a file to be written into and read back from.
    TSiteInfo site;
    site.name = "web";
    site.host = "127.0.0.1";
    ASSERT_TRUE(site.Save());

    // Without the save box the site stays as it was.
    const TCredentials once = PasswordAnswer(true, "me", "secret", false);
    ASSERT_TRUE(CredentialsToConnect(once).has_value());
    EXPECT_EQ(CredentialsToConnect(once)->Password, u"secret");
    // Storing an answer without the save box still reports success, but leaves the saved user
    // empty and savepasswd false.
    EXPECT_TRUE(StoreAnsweredLogin(site, once));
    TSiteInfo reread;
    reread.Load("web");
    EXPECT_EQ(reread.user, u"");
    EXPECT_FALSE(reread.savepasswd);

    // With the box ticked, the login is written to the file, and the in-memory site's savepasswd
    // is set as well.
    EXPECT_TRUE(StoreAnsweredLogin(site, PasswordAnswer(true, "me", "secret", true)));
    EXPECT_TRUE(site.savepasswd);
    reread.Load("web");
    EXPECT_EQ(reread.user, u"me");
    EXPECT_EQ(reread.passwd, u"secret");
    EXPECT_TRUE(reread.savepasswd);
    // The file holds the password scrambled, never as typed.
    EXPECT_FALSE(ReadFile(site.IniFileName()).contains("secret"));
}

} // namespace
