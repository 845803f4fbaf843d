/*
 * Tests how TSiteInfo reads its common settings from SettingsFile() when it is constructed, and
 * how SaveCommon writes them back through TIniFile. A test either leaves the file absent, writes
 * it by hand with WriteFile, or creates it with SaveCommon, and then constructs a fresh TSiteInfo
 * to read the result. Together the tests check the defaults, the key order, the colour encoding as
 * a name or hex, password scrambling, the blanking of credentials whose save flag is off, and that
 * keys and sections SaveCommon does not own survive a save.
 */
#include "platform/ini_file.h"
#include "settings/colour_names.h"
#include "settings/scramble.h"
#include "settings/site_info.h"
#include "settings_fixture.h"

namespace {

using CommonSettingsTest = SettingsTest;

// The exact key sequence SaveCommon must write into [common]. The order test compares ReadSection
// against it element by element, so adding or moving a key in SaveCommon means editing this array
// in step. ascfileext and filterext are absent because they live in their own list sections.
const char *const CommonKeysInOrder[] = {
    "proxy", "proxyport", "proxyuser", "saveproxy", "proxypasswd", "proxytype", "filechange", "tipsno",
    "showtipsstart", "autoclose", "notdelexe", "onlyarchive", "judgelen", "judgedate", "judgespecialdate",
    "successjob", "neverdel", "backcolor", "frontcolor", "fullspeed", "errortimes", "autohangup",
    "autoshutdown", "entry", "usedial", "autodial", "redialtimes", "savedial", "dialuser", "dialpasswd",
};

TEST_F(CommonSettingsTest, FirstStartTakesEveryDefault)
{
    // No settings file exists here, so every field must hold its built-in default.
    const TSiteInfo s;
    EXPECT_EQ(s.proxy, "");
    EXPECT_EQ(s.proxyport, 21);
    EXPECT_EQ(s.proxyuser, "");
    EXPECT_FALSE(s.saveproxy);
    EXPECT_EQ(s.proxypasswd, "");
    EXPECT_EQ(s.proxytype, 0);
    EXPECT_EQ(s.filechange, 0) << "a new install keeps the case of upload names";
    EXPECT_EQ(s.tipsno, 0);
    EXPECT_TRUE(s.showtipsstart);
    EXPECT_FALSE(s.autoclose);
    EXPECT_TRUE(s.notdelexe);
    EXPECT_FALSE(s.onlyarchive);
    EXPECT_TRUE(s.judgelen);
    EXPECT_TRUE(s.judgedate);
    EXPECT_FALSE(s.judgespecialdate);
    EXPECT_FALSE(s.successjob);
    EXPECT_TRUE(s.neverdel);
    EXPECT_EQ(s.backcolor, 0x808080);
    EXPECT_EQ(s.frontcolor, 0x00FF00);
    EXPECT_EQ(s.fullspeed, 4);
    EXPECT_EQ(s.errortimes, 3);
    EXPECT_FALSE(s.autohangup);
    EXPECT_FALSE(s.autoshutdown);
    EXPECT_EQ(s.entry, "");
    EXPECT_TRUE(s.usedial);
    EXPECT_TRUE(s.autodial);
    EXPECT_EQ(s.redialtimes, 3);
    EXPECT_TRUE(s.savedial);
    EXPECT_EQ(s.dialuser, "");
    EXPECT_EQ(s.dialpasswd, "");
    EXPECT_TRUE(s.ascfileext.isEmpty());
    EXPECT_TRUE(s.filterext.isEmpty());
    // Constructing only reads, so tests that rely on a missing settings file stay valid after a
    // TSiteInfo is built.
    EXPECT_FALSE(QFileInfo::exists(SettingsFile())) << "reading creates no file";
}

// A settings file the program creates says 0 (names keep their case); one
// that already holds a choice keeps it, whichever it is.
TEST_F(CommonSettingsTest, FileChangeIsZeroInANewSettingsFileAndAStoredValueIsKept)
{
    {
        // A save of untouched defaults must write "0". The "missing" default tells an absent key
        // apart from a stored value.
        TSiteInfo fresh;
        ASSERT_TRUE(fresh.SaveCommon());
        EXPECT_EQ(TIniFile(SettingsFile()).ReadString("common", "filechange", "missing"), "0");
    }
    // A settings file written before any common setting (a language chosen
    // first) has no filechange yet.
    WriteFile(SettingsFile(), "[Language]\nfile=english.lng\n");
    // A file that lacks the key still yields 0.
    EXPECT_EQ(TSiteInfo().filechange, 0);
    // Each stored value must be read as its integer and written back unchanged, so SaveCommon
    // never resets an existing choice.
    for (const char *stored : {"0", "1", "2"}) {
        SCOPED_TRACE(stored);
        WriteFile(SettingsFile(), QByteArray("[common]\nfilechange=") + stored + "\n");
        TSiteInfo site;
        EXPECT_EQ(site.filechange, QByteArray(stored).toInt());
        ASSERT_TRUE(site.SaveCommon());
        EXPECT_EQ(TIniFile(SettingsFile()).ReadString("common", "filechange", "missing"), stored);
    }
}

TEST_F(CommonSettingsTest, SaveWritesEveryKeyInOrderAndTheListSections)
{
    TSiteInfo s;
    ASSERT_TRUE(s.SaveCommon());
    const TIniFile ini(SettingsFile());
    QStringList expected;
    for (const char *k : CommonKeysInOrder)
        expected << QLatin1String(k);
    // ReadSection returns keys in file order, so this checks order as well as presence.
    EXPECT_EQ(ini.ReadSection("common"), expected);
    // Both list sections are written even though the default lists are empty.
    EXPECT_TRUE(ini.SectionExists("ascfileext"));
    EXPECT_TRUE(ini.SectionExists("filterext"));
    // A colour that has a standard name is written as that name: 0x808080 becomes "clGray" and
    // 0x00FF00 becomes "clLime".
    EXPECT_EQ(ini.ReadString("common", "backcolor", ""), "clGray");
    EXPECT_EQ(ini.ReadString("common", "frontcolor", ""), "clLime");
}

TEST_F(CommonSettingsTest, EveryFieldRoundTrips)
{
    TSiteInfo s;
    // Every field gets a non-default value. The proxy password holds "=" and ";" and the dial
    // password is non-ASCII, so both value escaping and scrambling are exercised.
    s.proxy = "proxy.lan";
    s.proxyport = 8021;
    s.proxyuser = "pu";
    s.saveproxy = true;
    s.proxypasswd = "p=x;y";
    s.proxytype = 4;
    s.filechange = 2;
    s.tipsno = 7;
    s.showtipsstart = false;
    s.autoclose = true;
    s.notdelexe = false;
    s.onlyarchive = true;
    s.judgelen = false;
    s.judgedate = false;
    s.judgespecialdate = true;
    s.successjob = true;
    s.neverdel = false;
    s.backcolor = 0x123456;
    s.frontcolor = 0xFFFFFF;
    s.fullspeed = 64;
    s.errortimes = 9;
    s.autohangup = true;
    s.autoshutdown = true;
    s.ascfileext = {".php", ".asp"};
    s.filterext = {".bak"};
    s.entry = "My ISP";
    s.usedial = false;
    s.autodial = false;
    s.redialtimes = 5;
    s.savedial = true;
    s.dialuser = "du";
    s.dialpasswd = "拨号";
    ASSERT_TRUE(s.SaveCommon());

    // A second TSiteInfo rereads the file, so each equality proves the value survived the trip to
    // disk.
    const TSiteInfo r;
    EXPECT_EQ(r.proxy, s.proxy);
    EXPECT_EQ(r.proxyport, s.proxyport);
    EXPECT_EQ(r.proxyuser, s.proxyuser);
    EXPECT_EQ(r.saveproxy, s.saveproxy);
    EXPECT_EQ(r.proxypasswd, s.proxypasswd);
    EXPECT_EQ(r.proxytype, s.proxytype);
    EXPECT_EQ(r.filechange, s.filechange);
    EXPECT_EQ(r.tipsno, s.tipsno);
    EXPECT_EQ(r.showtipsstart, s.showtipsstart);
    EXPECT_EQ(r.autoclose, s.autoclose);
    EXPECT_EQ(r.notdelexe, s.notdelexe);
    EXPECT_EQ(r.onlyarchive, s.onlyarchive);
    EXPECT_EQ(r.judgelen, s.judgelen);
    EXPECT_EQ(r.judgedate, s.judgedate);
    EXPECT_EQ(r.judgespecialdate, s.judgespecialdate);
    EXPECT_EQ(r.successjob, s.successjob);
    EXPECT_EQ(r.neverdel, s.neverdel);
    EXPECT_EQ(r.backcolor, s.backcolor);
    EXPECT_EQ(r.frontcolor, s.frontcolor);
    EXPECT_EQ(r.fullspeed, s.fullspeed);
    EXPECT_EQ(r.errortimes, s.errortimes);
    EXPECT_EQ(r.autohangup, s.autohangup);
    EXPECT_EQ(r.autoshutdown, s.autoshutdown);
    EXPECT_EQ(r.ascfileext, s.ascfileext);
    EXPECT_EQ(r.filterext, s.filterext);
    EXPECT_EQ(r.entry, s.entry);
    EXPECT_EQ(r.usedial, s.usedial);
    EXPECT_EQ(r.autodial, s.autodial);
    EXPECT_EQ(r.redialtimes, s.redialtimes);
    EXPECT_EQ(r.savedial, s.savedial);
    EXPECT_EQ(r.dialuser, s.dialuser);
    EXPECT_EQ(r.dialpasswd, s.dialpasswd);

    // The passwords are never in the file as plain text.
    const QByteArray file = ReadFile(SettingsFile());
    EXPECT_FALSE(file.contains("p=x;y"));
    EXPECT_FALSE(file.contains(QStringLiteral("拨号").toUtf8()));
    // A colour with no standard name is written in hex form: 0x123456 becomes "$00123456".
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("common", "backcolor", ""), "$00123456");
}

TEST_F(CommonSettingsTest, ClearedSaveFlagsEmptyTheirCredentials)
{
    TSiteInfo s;
    s.proxyuser = "pu";
    s.proxypasswd = "typed";
    s.saveproxy = false;
    s.dialuser = "du";
    s.dialpasswd = "typed";
    s.savedial = false;
    // With saveproxy off only the proxy password is blanked and the proxy user is kept. With
    // savedial off both the dial user and the dial password are blanked. The "?" defaults prove
    // the keys are present but empty.
    ASSERT_TRUE(s.SaveCommon());
    const TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("common", "proxyuser", "?"), "pu");
    EXPECT_EQ(ini.ReadString("common", "proxypasswd", "?"), "");
    EXPECT_EQ(ini.ReadString("common", "dialuser", "?"), "");
    EXPECT_EQ(ini.ReadString("common", "dialpasswd", "?"), "");
}

TEST_F(CommonSettingsTest, UnsavedPasswordIsReadAsStoredAndOddLengthIsEmpty)
{
    // With saveproxy=0 the proxy password is taken as it stands. With savedial=1 the dial password
    // is read as stored scrambled text, and "abc" has an odd length (3), so it reads as empty.
    WriteFile(SettingsFile(), "[common]\nsaveproxy=0\nproxypasswd=plain\nsavedial=1\ndialpasswd=abc\n");
    const TSiteInfo s;
    EXPECT_EQ(s.proxypasswd, "plain");
    EXPECT_EQ(s.dialpasswd, "");
}

TEST_F(CommonSettingsTest, ColoursAndBadNumbers)
{
    // Colour names match regardless of case ("CLGRAY"), and "$0000FF00" is the hex form. "twenty"
    // is no number, so proxyport keeps its default 21. "0x10" is hex and gives 16.
    WriteFile(SettingsFile(), "[common]\nbackcolor=CLGRAY\nfrontcolor=$0000FF00\nproxyport=twenty\n"
                              "fullspeed=0x10\n");
    const TSiteInfo s;
    EXPECT_EQ(s.backcolor, ColorFromText("clGray", -1));
    EXPECT_EQ(s.frontcolor, ColorFromText("cllime", -1));
    EXPECT_EQ(s.proxyport, 21);
    EXPECT_EQ(s.fullspeed, 16);
}

TEST_F(CommonSettingsTest, EveryStandardColourNameRoundTrips)
{
    int count = 0;
    // StandardColors returns the colour table and reports its size through the out pointer.
    const TColorName *colors = StandardColors(&count);
    ASSERT_GE(count, 16);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(colors[i].name);
        // Each upper-cased name must map to a colour that maps back to the table's own spelling,
        // so ColorToText always emits the canonical name.
        EXPECT_EQ(ColorToText(ColorFromText(name.toUpper(), -1)), name);
    }
    // An unknown name yields the caller's fallback, here 42.
    EXPECT_EQ(ColorFromText("clnosuchcolour", 42), 42);
    // A colour missing from the table falls back to the "$00" hex form.
    EXPECT_EQ(ColorToText(0x010203), "$00010203");
}

TEST_F(CommonSettingsTest, SaveLeavesLanguageAndScheduleOrderAlone)
{
    WriteFile(SettingsFile(), "[common]\ndefaultlang=English\ndefaultlangfile=/x/english.lng\n"
                              "[upsites]\nb=\na=\n");
    TSiteInfo s;
    s.autoclose = true;
    // SaveCommon rewrites only its own keys. The unknown language keys in [common] and the
    // b-before-a order in [upsites] must come through untouched.
    ASSERT_TRUE(s.SaveCommon());
    const TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("common", "defaultlang", ""), "English");
    EXPECT_EQ(ini.ReadString("common", "defaultlangfile", ""), "/x/english.lng");
    EXPECT_EQ(ini.ReadSection("upsites"), (QStringList{"b", "a"}));
}

} // namespace
