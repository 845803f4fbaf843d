/*
 * Tests how a site's family of files in SiteDir (one file per extension from SiteFileExtensions)
 * is renamed, deleted and enumerated, and how the upsites section of the settings file follows.
 * MakeFamily writes each file with its own name as content, so reading a file after a rename shows
 * where it came from. FamilyOf reports which extensions exist for a name, in SiteFileExtensions
 * order. Each test builds files, then loads a TSiteInfo before calling Rename or DeleteSite on it.
 */
#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "settings/site_family.h"
#include "settings/site_info.h"
#include "settings_fixture.h"

#include <QFileInfo>

namespace {

class SiteFamilyTest : public SettingsTest
{
protected:
    void MakeFamily(const QString &name, const QStringList &extensions)
    {
        // Content is name plus extension; for example, old.ini holds the text old.ini.
        for (const QString &ext : extensions)
            WriteFile(SiteDir() + name + ext, (name + ext).toUtf8());
    }

    QStringList FamilyOf(const QString &name) const
    {
        QStringList present;
        // Walks SiteFileExtensions rather than the directory, so the result comes back in that
        // order and compares directly with a family list.
        for (const QString &ext : SiteFileExtensions()) {
            if (QFileInfo::exists(SiteDir() + name + ext))
                present << ext;
        }
        return present;
    }

    // Replaces the whole settings file with just an upsites section; the keys are site names with
    // empty values, in the order given.
    void SetUpSites(const QByteArray &keys) { WriteFile(SettingsFile(), "[upsites]\n" + keys); }
};

TEST_F(SiteFamilyTest, RenameMovesWhatExistsAndMovesTheNameToTheEndOfUpsites)
{
    // Runs once with only the .ini file and once with every extension, showing that missing
    // members are skipped rather than failing the rename.
    const QStringList exts[] = {{".ini"}, SiteFileExtensions()};
    for (const QStringList &family : exts) {
        MakeFamily("old", family);
        SetUpSites("old=\nother=\n");
        TSiteInfo s;
        s.Load("old");
        QString error;
        ASSERT_TRUE(s.Rename("new", &error)) << error.toStdString();
        EXPECT_EQ(s.name, "new");
        EXPECT_TRUE(FamilyOf("old").isEmpty());
        EXPECT_EQ(FamilyOf("new"), family);
        // The contents show the files were moved, not recreated: the new file still holds the old
        // file's name as its text.
        EXPECT_EQ(ReadFile(SiteDir() + "new" + family.last()), ("old" + family.last()).toUtf8());
        // The renamed site leaves its place and goes to the end: old, other becomes other, new.
        EXPECT_EQ(UpSites(), (QStringList{"other", "new"}));
        // Removes the new family so the next pass can rename onto new again without meeting these
        // files.
        for (const QString &ext : family)
            QFile::remove(SiteDir() + "new" + ext);
    }
}

TEST_F(SiteFamilyTest, RenameToSameNameOrPlaceholderDoesNothing)
{
    MakeFamily("a", {".ini"});
    SetUpSites("a=\nb=\n");
    const QByteArray settings = ReadFile(SettingsFile());
    // Renaming to the current name or to the new-site placeholder returns true but changes
    // nothing, down to the bytes of the settings file.
    for (const QString &target : {QStringLiteral("a"), Str(STR_NEWSITE)}) {
        TSiteInfo s;
        s.Load("a");
        EXPECT_TRUE(s.Rename(target));
        EXPECT_EQ(s.name, "a");
        EXPECT_EQ(FamilyOf("a"), QStringList{".ini"});
        EXPECT_EQ(ReadFile(SettingsFile()), settings);
    }
}

TEST_F(SiteFamilyTest, NewSiteIsEnteredInUpsitesByItsFirstRename)
{
    TSiteInfo s;
    // An empty name loads the placeholder record, whose name is not in upsites yet.
    s.Load(QString());
    ASSERT_TRUE(s.Rename("fresh"));
    s.host = "h";
    // The Save writes fresh.ini, which is what SiteNames finds.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(UpSites(), QStringList{"fresh"});
    EXPECT_EQ(SiteNames(), QStringList{"fresh"});
}

TEST_F(SiteFamilyTest, RenameOntoAnotherSiteIsRefusedAndTouchesNothing)
{
    MakeFamily("a", SiteFileExtensions());
    MakeFamily("b", {".ini", ".rdr"});
    SetUpSites("a=\nb=\n");
    const QByteArray settings = ReadFile(SettingsFile());
    TSiteInfo s;
    s.Load("a");
    QString error;
    // The error text names the refused target.
    EXPECT_FALSE(s.Rename("b", &error));
    EXPECT_TRUE(error.contains("b"));
    EXPECT_EQ(s.name, "a");
    EXPECT_EQ(FamilyOf("a"), SiteFileExtensions());
    // Both families keep their files and contents, so nothing moved in either direction.
    EXPECT_EQ(ReadFile(SiteDir() + "b.ini"), "b.ini");
    EXPECT_EQ(ReadFile(SiteDir() + "b.rdr"), "b.rdr");
    EXPECT_EQ(ReadFile(SettingsFile()), settings);
}

TEST_F(SiteFamilyTest, RenameNeverOverwritesAStrayFamilyMember)
{
    MakeFamily("a", {".ini", ".log"});
    WriteFile(SiteDir() + "b.log", "someone else's log");
    TSiteInfo s;
    s.Load("a");
    // b.log alone does not make b a site, so the rename goes ahead. The stray log is kept, and
    // a.log stays under the old name while a.ini moves.
    ASSERT_TRUE(s.Rename("b"));
    EXPECT_EQ(ReadFile(SiteDir() + "b.log"), "someone else's log");
    EXPECT_EQ(ReadFile(SiteDir() + "a.log"), "a.log");
    EXPECT_EQ(ReadFile(SiteDir() + "b.ini"), "a.ini");
}

TEST_F(SiteFamilyTest, UnsafeNamesAreRefused)
{
    // Covers empty and dot names, separators, parent steps, control characters, leading or
    // trailing spaces, INI syntax characters and a 300-character name.
    const QString bad[] = {"", ".", "..", "a/b", "../up", QStringLiteral("tab\there"), QStringLiteral("nl\n"),
                           " lead", "trail ", "k=v", "[sect", ";note", QString(300, 'x')};
    MakeFamily("a", {".ini"});
    for (const QString &name : bad) {
        EXPECT_FALSE(IsSafeSiteName(name)) << name.toStdString();
        if (name.isEmpty())
            continue; // "" is not a rename target the callers can reach
        TSiteInfo s;
        s.Load("a");
        QString error;
        EXPECT_FALSE(s.Rename(name, &error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(s.name, "a");
        EXPECT_EQ(FamilyOf("a"), QStringList{".ini"});
        // DeleteSite must refuse the same names.
        EXPECT_FALSE(s.DeleteSite(name));
    }
    for (const QString &good : {QStringLiteral("My Site"), QStringLiteral("站点.v2"), QStringLiteral("a_b-c")})
        EXPECT_TRUE(IsSafeSiteName(good)) << good.toStdString();
    // After every refused rename and delete, a.ini is still the only file.
    EXPECT_EQ(QDir(SiteDir()).entryList(QDir::Files), QStringList{"a.ini"});
}

TEST_F(SiteFamilyTest, DeleteRemovesTheFamilyAndItsUpsitesKey)
{
    MakeFamily("gone", SiteFileExtensions());
    MakeFamily("stay", {".ini", ".rdr"});
    SetUpSites("stay=\ngone=\n");
    TSiteInfo s;
    s.Load("gone");
    // Deleting the loaded site also resets the record to the placeholder name.
    ASSERT_TRUE(s.DeleteSite("gone"));
    EXPECT_EQ(s.name, Str(STR_NEWSITE));
    EXPECT_TRUE(FamilyOf("gone").isEmpty());
    // Only the named family goes; stay's files and its upsites key remain.
    EXPECT_EQ(FamilyOf("stay"), (QStringList{".ini", ".rdr"}));
    EXPECT_EQ(UpSites(), QStringList{"stay"});
}

TEST_F(SiteFamilyTest, DeleteOfAnUnlistedSiteLeavesUpsitesAlone)
{
    MakeFamily("solo", {".ini", ".lst"});
    // There is no solo key, so upsites keeps its keys and their order.
    SetUpSites("x=\ny=\n");
    TSiteInfo s;
    s.Load("solo");
    ASSERT_TRUE(s.DeleteSite("solo"));
    EXPECT_TRUE(FamilyOf("solo").isEmpty());
    EXPECT_EQ(UpSites(), (QStringList{"x", "y"}));
}

TEST_F(SiteFamilyTest, EnumerationSeesOnlySiteFiles)
{
    MakeFamily("one", {".ini", ".ldr"});
    MakeFamily("two", {".ini"});
    MakeFamily("orphan", {".rdr"});
    // None of these count as sites: an upper-case extension, a file named only .ini, a directory
    // named like a site file, and a family without an .ini.
    WriteFile(SiteDir() + "upper.INI", "");
    WriteFile(SiteDir() + ".ini", "");
    QDir().mkpath(SiteDir() + "dir.ini");
    QStringList names = SiteNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"one", "two"}));
    EXPECT_TRUE(SiteExists("one"));
    EXPECT_FALSE(SiteExists("orphan"));
    EXPECT_FALSE(SiteExists("dir"));
}

} // namespace
