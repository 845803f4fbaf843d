/*
 * Tests the extension-list helpers. ExtensionsToAdd parses a comma-separated answer into
 * lower-case, dot-prefixed extensions that are not yet in a list. MissingEntries returns the
 * entries of a second list that are absent from a first. FileExtension takes a name's extension.
 * ScanExtensions walks a directory tree and appends each new extension it finds to the list it is
 * given.
 */
#include "settings/extension_lists.h"
#include "settings_fixture.h"
#include "support/qt_printers.h"

#include <QFile>

namespace {

TEST(ExtensionLists, TypedAnswers)
{
    struct Case
    {
        QStringList list;
        QString answer;
        QStringList added;
    };
    // Each case lists the existing entries, the typed answer and the expected additions. Blank
    // items are skipped, a missing dot is added, repeats inside the answer collapse after
    // lower-casing, and surrounding spaces are trimmed. "..x" is kept as it is because it already
    // starts with a dot.
    const Case cases[] = {
        {{}, ".HTML, txt,, php", {".html", ".txt", ".php"}},
        {{".txt"}, ".HTML, txt,, php", {".html", ".php"}},
        {{".html", ".txt", ".php"}, ".HTML, txt,, php", {}},
        {{}, "", {}},
        {{}, " , ,", {}},
        {{}, "js,JS,.js", {".js"}},
        {{}, "  .Tar.GZ  ", {".tar.gz"}},
        {{}, "..x", {"..x"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtensionsToAdd(c.list, c.answer), c.added) << c.answer.toStdString();
}

TEST(ExtensionLists, MissingEntries)
{
    // The comparison is case-sensitive by default, so ".HTM" counts as missing, and a repeated
    // ".css" is reported once. With Qt::CaseInsensitive only the first of "cgi/" and "CGI/" is
    // kept.
    EXPECT_EQ(MissingEntries({".htm", ".js"}, {".css", ".htm", ".css", ".HTM"}),
              (QStringList{".css", ".HTM"}));
    EXPECT_EQ(MissingEntries({"img/Logo.gif"}, {"IMG/logo.gif", "cgi/", "CGI/"}, Qt::CaseInsensitive),
              QStringList{"cgi/"});
}

TEST(ExtensionLists, FileExtension)
{
    // Only the part from the last dot counts. A name without a dot gives "", a name starting with
    // its only dot is entirely extension, and a trailing dot gives ".".
    const std::pair<const char *, const char *> cases[] = {
        {"a.HTM", ".htm"}, {"c", ""}, {"archive.tar.gz", ".gz"}, {".htaccess", ".htaccess"}, {"dot.", "."},
    };
    for (const auto &[name, ext] : cases)
        EXPECT_EQ(FileExtension(name), ext) << name;
}

class ExtensionScan : public SettingsTest
{
protected:
    // Creates an empty file under m_home, making parent directories as needed, and returns its
    // full path.
    QString Make(const QString &relative)
    {
        const QString path = m_home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(ExtensionScan, WholeTreeEachExtensionOnce)
{
    Make("web/a.HTM");
    Make("web/b.htm");
    Make("web/c");
    Make("web/sub/deeper/x.GIF");
    Make("web/.hidden/y.css");
    QStringList found;
    ScanExtensions(m_home.filePath("web"), found);
    found.sort();
    // The extensionless "c" contributes "", hidden and nested directories are searched, and case
    // is folded, so each extension appears once.
    EXPECT_EQ(found, (QStringList{"", ".css", ".gif", ".htm"}));
}

TEST_F(ExtensionScan, AccumulatesAndSurvivesALinkLoop)
{
    Make("one/a.txt");
    Make("two/b.js");
    // two/loop points back at its own parent, so the scan must stop rather than recurse forever.
    ASSERT_TRUE(QFile::link(m_home.filePath("two"), m_home.filePath("two/loop")));
    QStringList found{".txt"};
    ScanExtensions(m_home.filePath("one"), found);
    // A trailing slash is accepted, and new entries are appended after the existing ".txt" without
    // repeating it.
    ScanExtensions(m_home.filePath("two") + "/", found);
    EXPECT_EQ(found, (QStringList{".txt", ".js"}));
    // An empty path and a missing directory each leave the list unchanged.
    ScanExtensions(QString(), found);
    ScanExtensions(m_home.filePath("missing"), found);
    EXPECT_EQ(found, (QStringList{".txt", ".js"}));
}

} // namespace
