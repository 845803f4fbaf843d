/*
 * Tests TSiteInfo, one site's settings held in its INI file under SiteDir. It covers defaults for
 * a missing file, how stored keys read back, path and file-name helpers, the text, filter and skip
 * tests on file names, schedule keys and date checks. Most tests write a file by hand or through
 * Save, then Load a fresh record and compare, relying on the fixture for an empty program
 * directory. Save and SaveSchedule share one file per site, and a later test shows each keeps the
 * keys the other wrote.
 */
#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "settings/site_info.h"
#include "settings_fixture.h"

namespace {

using SiteInfoTest = SettingsTest;

TEST_F(SiteInfoTest, MissingSiteLoadsEveryDefault)
{
    TSiteInfo s;
    // No nosuch.ini exists, so every field takes its default while the name is kept as given.
    s.Load("nosuch");
    EXPECT_EQ(s.name, "nosuch");
    EXPECT_EQ(s.host, "");
    EXPECT_EQ(s.port, 21);
    EXPECT_EQ(s.user, "anonymous");
    // Only the shape of the default password is checked: 11 characters with an @ in them.
    EXPECT_EQ(s.passwd.size(), 11);
    EXPECT_TRUE(s.passwd.contains('@'));
    EXPECT_EQ(s.localdir, "");
    EXPECT_EQ(s.remotedir, "");
    EXPECT_FALSE(s.savepasswd);
    EXPECT_TRUE(s.passive) << "passive works behind NAT and firewalls";
    EXPECT_EQ(s.comparetype, 0);
    EXPECT_TRUE(s.saveserverdir);
    EXPECT_EQ(s.mirrorsite, "");
    EXPECT_FALSE(s.uselog);
    EXPECT_TRUE(s.disablecommand);
    EXPECT_TRUE(s.skiphead);
    EXPECT_TRUE(s.skiplocalfiles.isEmpty());
    EXPECT_EQ(s.specialdate, "");
}

// A stored port that is no number must not read as 21 (a run would reach
// a server nobody named): it reads as 0, which runs refuse. A missing one
// is 21, a number is kept as it is for the run to judge.
TEST_F(SiteInfoTest, AStoredPortThatIsNoNumberIsNotTakenFor21)
{
    // A null entry writes no port line at all. The empty string is a port key with no value, which
    // counts as no number and reads 0, unlike the absent key. 70000 and 0 come back unchanged.
    const struct { const char *stored; int port; } cases[] = {
        {nullptr, 21}, {"2121", 2121}, {"twenty-one", 0}, {"", 0}, {"70000", 70000}, {"0", 0},
    };
    for (const auto &c : cases) {
        // Labels any failure inside the loop with the stored text.
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        QByteArray ini = "[options]\nhost=h\n";
        if (c.stored)
            ini += QByteArray("port=") + c.stored + "\n";
        // Each row overwrites p.ini, so every Load reads only that row's file.
        WriteFile(SiteDir() + "p.ini", ini);
        TSiteInfo s;
        s.Load("p");
        EXPECT_EQ(s.port, c.port);
    }
}

TEST_F(SiteInfoTest, EmptyNameLoadsThePlaceholder)
{
    TSiteInfo s;
    // An empty name becomes the new-site placeholder, which the file name then uses too.
    s.Load(QString());
    EXPECT_EQ(s.name, Str(STR_NEWSITE));
    EXPECT_TRUE(s.IniFileName().endsWith(Str(STR_NEWSITE) + ".ini"));
}

TEST_F(SiteInfoTest, TlsIsPlainForOldFilesAndExplicitForNewSites)
{
    // A file from before the key: plain FTP, whatever else it holds.
    TIniFile old(SiteDir() + "old.ini");
    old.WriteString("options", "host", "ftp.example.com");
    ASSERT_TRUE(old.SaveAlways());
    TSiteInfo s;
    s.Load("old");
    EXPECT_EQ(s.tls, 0);
    EXPECT_EQ(s.port, 21);
    // The new-site record starts encrypted.
    s.Load(QString());
    EXPECT_EQ(s.tls, 1);
    EXPECT_EQ(s.port, 21);
    // Implicit TLS without a port key: its own port.
    TIniFile implicit(SiteDir() + "implicit.ini");
    implicit.WriteInteger("options", "tls", 2);
    ASSERT_TRUE(implicit.SaveAlways());
    s.Load("implicit");
    EXPECT_EQ(s.tls, 2);
    // With tls 2 and no port key, the default port is 990 instead of 21.
    EXPECT_EQ(s.port, 990);
    // Out of range reads as the nearest mode, never as something unsaid.
    implicit.WriteInteger("options", "tls", 7);
    ASSERT_TRUE(implicit.SaveAlways());
    s.Load("implicit");
    // 7 lies past the highest mode and reads as 2.
    EXPECT_EQ(s.tls, 2);
}

TEST_F(SiteInfoTest, EverySiteFieldRoundTrips)
{
    TSiteInfo s;
    s.Load("web");
    s.host = "ftp.example.com";
    s.port = 2121;
    s.user = "me";
    // The password holds a space, a semicolon and an equals sign, each of which has meaning in an
    // INI line.
    s.passwd = "pa ss;word=";
    s.savepasswd = true;
    s.localdir = "/home/Me/Web Site/";
    s.remotedir = "/www/htdocs/";
    s.passive = false;
    s.tls = 2;
    s.trustedcert = "AB:CD";
    s.comparetype = 1;
    s.saveserverdir = false;
    s.mirrorsite = "other";
    s.skiplocalfiles = {"tmp/", "Private/secret.txt"};
    s.skipremotefiles = {"logs/"};
    // Duplicate commands come back as written, so the list is not made unique.
    s.commandlist = {"make html", "make html"};
    s.uselog = true;
    s.disablecommand = false;
    s.skipheaddir = {"images/"};
    s.skiphead = false;
    s.specialdate = "2024/05/01";
    ASSERT_TRUE(s.Save());

    TSiteInfo r;
    r.Load("web");
    EXPECT_EQ(r.host, s.host);
    EXPECT_EQ(r.port, s.port);
    EXPECT_EQ(r.user, s.user);
    EXPECT_EQ(r.passwd, s.passwd);
    EXPECT_EQ(r.savepasswd, s.savepasswd);
    EXPECT_EQ(r.localdir, s.localdir);
    EXPECT_EQ(r.remotedir, s.remotedir);
    EXPECT_EQ(r.passive, s.passive);
    EXPECT_EQ(r.tls, s.tls);
    EXPECT_EQ(r.trustedcert, s.trustedcert);
    EXPECT_EQ(r.comparetype, s.comparetype);
    EXPECT_EQ(r.saveserverdir, s.saveserverdir);
    EXPECT_EQ(r.mirrorsite, s.mirrorsite);
    EXPECT_EQ(r.skiplocalfiles, s.skiplocalfiles);
    EXPECT_EQ(r.skipremotefiles, s.skipremotefiles);
    EXPECT_EQ(r.commandlist, s.commandlist);
    EXPECT_EQ(r.uselog, s.uselog);
    EXPECT_EQ(r.disablecommand, s.disablecommand);
    EXPECT_EQ(r.skipheaddir, s.skipheaddir);
    EXPECT_EQ(r.skiphead, s.skiphead);
    EXPECT_EQ(r.specialdate, s.specialdate) << "the cut-off date reaches every window";

    const TIniFile ini(r.IniFileName());
    // ReadSection gives keys in file order, so this pins the exact order Save writes in options.
    // Lists such as skiplocalfiles go to their own sections, with keys numbered from 1.
    EXPECT_EQ(ini.ReadSection("options"),
              (QStringList{"host", "port", "localdir", "remotedir", "passive", "tls", "trustedcert", "savepasswd", "user",
                           "passwd", "comparetype",
                           "saveserverdir", "mirrorsite", "uselog", "disablecommand", "skiphead", "specialdate"}));
    EXPECT_EQ(ini.ReadSection("skiplocalfiles"), (QStringList{"1", "2"}));
    // The stored password text differs from the plain one, since Save scrambles it.
    EXPECT_NE(ini.ReadString("options", "passwd", ""), s.passwd);
    // A site save writes the global settings too.
    EXPECT_TRUE(QFileInfo::exists(SettingsFile()));
}

TEST_F(SiteInfoTest, PassiveKeyMissingOrGiven)
{
    struct Case { const char *options; bool passive; };
    const Case cases[] = {
        {"host=h\n", true}, // a file written before the key existed
        {"passive=1\n", true},
        {"passive=0\n", false},
    };
    // A missing passive key reads as true, the same as the default.
    for (const Case &c : cases) {
        WriteFile(SiteDir() + "p.ini", QByteArray("[options]\n") + c.options);
        TSiteInfo s;
        s.Load("p");
        EXPECT_EQ(s.passive, c.passive) << c.options;
    }
}

TEST_F(SiteInfoTest, LocalDirKeepsItsCaseAndGetsATrailingSlash)
{
    WriteFile(SiteDir() + "s.ini", "[options]\nlocaldir=/Data/Web/Site\n");
    TSiteInfo s;
    s.Load("s");
    // The stored path keeps its case and gains a trailing slash on load, and LocalPath and
    // SiteLocalDir give the same text.
    EXPECT_EQ(s.localdir, "/Data/Web/Site/");
    EXPECT_EQ(s.LocalPath(), "/Data/Web/Site/");
    EXPECT_EQ(SiteLocalDir("s"), "/Data/Web/Site/");
    // An empty site name gives an empty directory, not a path.
    EXPECT_EQ(SiteLocalDir(""), "");
}

TEST_F(SiteInfoTest, PasswordSaveFlag)
{
    struct Case { bool save; QString password; QString loaded; };
    // With the flag on and an empty password, the reload is empty as well.
    const Case cases[] = {
        {false, "secret", ""}, // written empty, not the anonymous default
        {true, "", ""},
        {true, "secret", "secret"},
    };
    for (const Case &c : cases) {
        TSiteInfo s;
        s.Load("p");
        s.savepasswd = c.save;
        s.passwd = c.password;
        ASSERT_TRUE(s.Save());
        // Whatever the flag, the plain word secret never appears among the file's bytes.
        EXPECT_FALSE(ReadFile(s.IniFileName()).contains("secret"));
        TSiteInfo r;
        r.Load("p");
        EXPECT_EQ(r.passwd, c.loaded) << c.save;
    }
}

TEST_F(SiteInfoTest, FileNamesAndPaths)
{
    TSiteInfo s;
    // Only name is set; each file name is SiteDir plus the name, spaces kept, plus a fixed
    // extension.
    s.name = "My Site";
    const QString base = SiteDir() + "My Site";
    EXPECT_EQ(s.IniFileName(), base + ".ini");
    EXPECT_EQ(s.LdrFileName(), base + ".ldr");
    EXPECT_EQ(s.RdrFileName(), base + ".rdr");
    EXPECT_EQ(s.LstFileName(), base + ".lst");
    EXPECT_EQ(s.LogFileName(), base + ".log");
    EXPECT_EQ(s.RptFileName(), base + ".rpt");

    const std::pair<QString, QString> remote[] = {
        {"\\www\\htdocs", "/www/htdocs/"}, {"", ""}, {"/", "/"}, {"/a/b/", "/a/b/"}, {"rel", "rel/"},
    };
    for (const auto &[in, out] : remote) {
        s.remotedir = in;
        EXPECT_EQ(s.RemotePath(), out) << in.toStdString();
    }
    s.localdir = "";
    EXPECT_EQ(s.LocalPath(), "");
}

TEST_F(SiteInfoTest, TextAndFilteredFiles)
{
    TSiteInfo s;
    s.ascfileext = {".php", ".ASP"};
    s.filterext = {".bak", ""};
    struct Case { const char *name; bool text; bool filtered; };
    // Only the text after the last dot of the last path segment counts, so dir.v2/README has no
    // extension, while a name that is only an extension, such as .PHP or .bak, matches. htm, css
    // and js are text without being listed. site.ldr, a.b.RDR and ~x.tmp are filtered with no
    // filterext entry. The empty filterext entry matches nothing.
    const Case cases[] = {
        {"INDEX.HTM", true, false},  {".PHP", true, false},       {"a.asp", true, false},
        {"x.Css", true, false},      {"app.js", true, false},     {"photo.jpg", false, false},
        {"dir.v2/README", false, false}, {"README", false, false}, {"", false, false},
        {"site.ldr", false, true},   {"a.b.RDR", false, true},   {"~x.tmp", false, true},
        {"old.BAK", false, true},    {".bak", false, true},       {"archive.tar", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(s.IsTextFile(c.name), c.text) << c.name;
        EXPECT_EQ(s.IsFilteredFile(c.name), c.filtered) << c.name;
    }
    // Extensions beyond ASCII compare in lower case too, either side.
    s.ascfileext = {".\u00e9t\u00e9", ".\u00c5SP"};
    s.filterext = {".\u00d8LD", ".x/y"};
    // Letters are lowered but not stripped of accents, so page.ete does not match the été entry.
    // a.x/y has no extension in its last segment, so the .x/y entry cannot match it.
    const Case wide[] = {
        {"page.\u00c9T\u00c9", true, false}, {"page.\u00e9t\u00e9", true, false},
        {"page.\u00e5sp", true, false},        {"page.\u00f8ld", false, true},
        {"page.\u00d8Ld", false, true},        {"page.ete", false, false},
        {"page.HTM\u00e9", false, false},      {".\u00c9T\u00c9", true, false},
        {"a.x/y", false, false},                {"/dir.d/page", false, false},
    };
    for (const Case &c : wide) {
        EXPECT_EQ(s.IsTextFile(QString::fromUtf8(c.name)), c.text) << c.name;
        EXPECT_EQ(s.IsFilteredFile(QString::fromUtf8(c.name)), c.filtered) << c.name;
        // The QStringView overload must agree with the QString one.
        EXPECT_EQ(s.IsFilteredFile(QStringView(QString::fromUtf8(c.name))), c.filtered) << c.name;
    }
    // With ascfileext empty, the built-in text extensions still apply; .php had come only from the
    // list.
    s.ascfileext.clear();
    EXPECT_TRUE(s.IsTextFile("INDEX.HTM"));
    EXPECT_FALSE(s.IsTextFile(".php"));
}

TEST_F(SiteInfoTest, SkippedLocalEntries)
{
    TSiteInfo s;
    s.skiphead = true;
    s.skiplocalfiles = {"Private/notes.txt", "tmp/"};
    s.skipheaddir = {"images/", ""};
    struct Case { const char *path; bool skipped; };
    // With skiphead on, a leading underscore is skipped at the top level but not deeper.
    // skipheaddir entries match as a prefix from the start of the path only. skiplocalfiles
    // entries match the whole path, so tmp/ is skipped but tmp/x.html is not. Case and backslashes
    // do not matter.
    const Case cases[] = {
        {"_private/", true},     {"a/_b.txt", false},       {"Images/logo.gif", true},
        {"img/images/a.gif", false}, {"private/NOTES.TXT", true}, {"private\\notes.txt", true},
        {"tmp/", true},          {"tmp/x.html", false},     {"index.html", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.IsSkippedLocal(QString::fromUtf8(c.path)), c.skipped) << c.path;
    s.skiphead = false;
    // Turning skiphead off drops the underscore rule.
    EXPECT_FALSE(s.IsSkippedLocal(u"_private/"));
}

TEST_F(SiteInfoTest, SkippedScanEntries)
{
    struct Case { bool head; bool lists; const char *relDir; const char *name; bool dir; bool skipped; };
    // The underscore rule covers the top-level entry and everything inside such a directory.
    // Filtered extensions apply to files only, whatever skiphead says. skipheaddir matches
    // directories and what lies beneath them. An entry without a trailing slash in skiplocalfiles
    // matches only a file, so a directory named notes.txt is kept.
    const Case cases[] = {
        {true, false, "", "_x", true, true},          {true, false, "", "_x.htm", false, true},
        {true, false, "a/", "_b.htm", false, false},  {true, false, "_a/", "b.htm", false, true},
        {true, false, "", "x.tmp", false, true},      {true, false, "", "x.tmp", true, false},
        {true, false, "", "index.htm", false, false}, {false, false, "", "_x", true, false},
        {false, false, "_a/", "b.htm", false, false}, {false, false, "a/", "b.LDR", false, true},
        {false, true, "", "images", true, true},      {false, true, "", "images", false, false},
        {false, true, "images/", "a.gif", false, true}, {true, true, "", "_x", false, true},
        {false, true, "", "notes.txt", false, true},  {false, true, "", "notes.txt", true, false},
    };
    for (const Case &c : cases) {
        TSiteInfo s;
        s.skiphead = c.head;
        if (c.lists) {
            s.skipheaddir = {"images/"};
            s.skiplocalfiles = {"notes.txt"};
        }
        EXPECT_EQ(s.IsSkippedEntry(QString::fromUtf8(c.relDir), QString::fromUtf8(c.name), c.dir), c.skipped)
            << c.head << c.lists << " " << c.relDir << c.name << (c.dir ? "/" : "");
    }
}

TEST_F(SiteInfoTest, SiteSummaryAndMirror)
{
    WriteFile(SiteDir() + "main.site.ini",
              "[options]\nlocaldir=/srv/Main\nremotedir=/www\nmirrorsite=base\n");
    WriteFile(SiteDir() + "base.ini", "[options]\nlocaldir=/srv/Base\n");
    QString name, local, remote, mirror;
    // The name is the file name minus .ini, inner dots kept. The other fields are the stored texts
    // as they are, without the trailing slash Load adds.
    ReadSiteSummary(SiteDir() + "main.site.ini", name, local, remote, mirror);
    EXPECT_EQ(name, "main.site");
    EXPECT_EQ(local, "/srv/Main");
    EXPECT_EQ(remote, "/www");
    EXPECT_EQ(mirror, "base");

    TSiteInfo s;
    s.Load("main.site");
    // Gives the local dir of the site named by mirrorsite, with the slash added as in Load.
    EXPECT_EQ(s.MirrorLocalDir(), "/srv/Base/");
    s.mirrorsite = "../../etc/passwd";
    // A mirror name with path steps gives an empty directory.
    EXPECT_EQ(s.MirrorLocalDir(), "");
}

TEST_F(SiteInfoTest, ValidDates)
{
    // Dates are year/month/day with slashes. Single digits, leap days and surrounding spaces are
    // accepted. Dashes, a time part, month 13, 29 February in a non-leap year and a year of 0 are
    // refused.
    const std::pair<const char *, bool> cases[] = {
        {"2024/02/29", true}, {"2023/02/29", false}, {"2024/2/3", true}, {"2024-02-03", false},
        {"2024/13/01", false}, {"", false},          {"abc", false},     {"2024/01/01 10:00", false},
        {"0/1/1", false},      {" 2024/01/31 ", true},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(IsValidDate(text), valid) << text;
}

TEST_F(SiteInfoTest, ReplaceChar)
{
    // Every occurrence is replaced, not only the first.
    EXPECT_EQ(ReplaceChar("a\\b\\c", '\\', '/'), "a/b/c");
}

TEST_F(SiteInfoTest, ScheduleKeys)
{
    TSiteInfo s;
    // With no sched.ini, the schedule fields take their defaults.
    s.LoadSchedule("sched");
    EXPECT_FALSE(s.autoupload);
    EXPECT_EQ(s.begintime, "00:00");
    EXPECT_TRUE(s.compare);
    EXPECT_EQ(s.overtime, 5);

    WriteFile(SiteDir() + "sched.ini", "[options]\nhost=h\novertime=3\nbegintime=07:05\n");
    s.LoadSchedule("sched");
    EXPECT_EQ(s.overtime, 3); // used as read
    EXPECT_EQ(s.begintime, "07:05");
    s.autoupload = true;
    s.compare = false;
    ASSERT_TRUE(s.SaveSchedule());

    const TIniFile ini(SiteDir() + "sched.ini");
    EXPECT_EQ(ini.ReadInteger("options", "overtime", 0), 5); // raised when written
    EXPECT_TRUE(ini.ReadBool("options", "autoupload", false));
    // SaveSchedule keeps the host key, which it does not write itself.
    EXPECT_EQ(ini.ReadString("options", "host", ""), "h");

    // A site save keeps the schedule keys it does not write itself.
    TSiteInfo site;
    site.Load("sched");
    ASSERT_TRUE(site.Save());
    site.LoadSchedule("sched");
    EXPECT_TRUE(site.autoupload);
    EXPECT_EQ(site.begintime, "07:05");
}

TEST_F(SiteInfoTest, UnsafeNameIsNeverSaved)
{
    TSiteInfo s;
    // SiteDir is ProgramDir plus site/, so this name would point at ProgramDir plus escape.ini.
    // Neither save writes, and the last check confirms no such file appears.
    s.Load("../escape");
    EXPECT_FALSE(s.Save());
    EXPECT_FALSE(s.SaveSchedule());
    EXPECT_FALSE(QFileInfo::exists(ProgramDir() + "escape.ini"));
}

} // namespace
