#include "ftp/ftp_file_info_list.h"
#include "ftp/index_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A listing with two directories and three files; descriptions start
// filled so that the merge must clear what the index does not mention.
class IndexFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directories = {QStringLiteral("pub"), QStringLiteral("tools")};
        files = {QStringLiteral("readme.txt"), QStringLiteral("setup.exe"), QStringLiteral("pub")};
        for (int i = 0; i < directories.size(); ++i)
            directoryInfos.Add(QStringLiteral("d"), QString(), QStringLiteral("0"), QString(), QStringLiteral("old"));
        for (int i = 0; i < files.size(); ++i)
            fileInfos.Add(QStringLiteral("-"), QString(), QStringLiteral("1"), QString(), QStringLiteral("old"));
    }

    void Merge(const QStringList &lines)
    {
        MergeIndexLines(lines, directories, files, directoryInfos, fileInfos);
    }
    QString DirDescription(int row) const { return directoryInfos.Cell(row, ficDescription); }
    QString FileDescription(int row) const { return fileInfos.Cell(row, ficDescription); }

    QStringList directories, files;
    TMFtpFileInfoList directoryInfos, fileInfos;
};

QStringList Padding(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("header %1").arg(i);
    return lines;
}

TEST_F(IndexFile, KeeperListSeparatesDirectoriesFromFiles)
{
    Merge({QStringLiteral("This list is maintained by the Keeper -- do not edit by hand!"),
           QStringLiteral("readme.txt   ignored: before the rule"),
           QString(78, u'-'),
           QStringLiteral("readme.txt    What to read first  "),
           QString(),
           QStringLiteral("pub/          Public area"),
           QStringLiteral("tools/"),
           QStringLiteral("missing.zip   Not in the listing")});
    EXPECT_EQ(FileDescription(0), QStringLiteral("What to read first"));
    EXPECT_EQ(DirDescription(0), QStringLiteral("Public area"));
    EXPECT_EQ(FileDescription(2), QString()); // the file named pub is not the directory pub/
    EXPECT_EQ(DirDescription(1), QString());
    EXPECT_EQ(FileDescription(1), QString()); // cleared although not mentioned
}

TEST_F(IndexFile, DatedArchiveList)
{
    QStringList lines = {QStringLiteral("Index of the archive as of 1996/01/01"),
                         QStringLiteral("Some files may have been added or deleted since that date.  See")};
    lines << Padding(7); // up to line 9
    lines << QStringLiteral("readme.txt    1234  96-01-01          Start here") // line 10
          << QStringLiteral("pub           -     96-01-01          Both kinds");
    Merge(lines);
    EXPECT_EQ(FileDescription(0), QStringLiteral("Start here"));
    EXPECT_EQ(DirDescription(0), QStringLiteral("Both kinds"));
    EXPECT_EQ(FileDescription(2), QStringLiteral("Both kinds"));
}

TEST_F(IndexFile, TwoLineArchiveListStopsAtRule)
{
    QStringList lines = {QStringLiteral("header"),
                         QStringLiteral("** WinSite (tm):  The Planet's Largest Software Archive for Windows")};
    lines << Padding(20); // up to line 22
    lines << QStringLiteral("setup.exe     12345  1996") << QStringLiteral("   The installer   ")
          << QString(78, u'*')
          << QStringLiteral("readme.txt") << QStringLiteral("after the end");
    Merge(lines);
    EXPECT_EQ(FileDescription(1), QStringLiteral("The installer"));
    EXPECT_EQ(FileDescription(0), QString());
}

// Name in columns 1-8, extension in 10-12, description from column 41.
QString FixedLine(const char *base, const char *extension, const char *middle, const char *description)
{
    return QString::fromLatin1(base).leftJustified(8) + u' ' + QString::fromLatin1(extension).leftJustified(3)
        + QString::fromLatin1(middle).leftJustified(28) + QString::fromLatin1(description);
}

TEST_F(IndexFile, FixedColumnList)
{
    Merge({QStringLiteral("Files in this area"),
           QString(),
           QStringLiteral("File     Ext     Size   Date     Time   Description"),
           QStringLiteral("-------- ---  ------- -------- ------ ---------------"),
           FixedLine("README", "TXT", "   1234 01-01-96  12:00", "Upper case differs"),
           FixedLine("readme", "txt", "   1234 01-01-96  12:00", "  Read me first  "),
           FixedLine("setup", "exe", "  99999 01-01-96  12:00", "Installer"),
           FixedLine("pub", "", "      0 01-01-96  12:00", "Public area")});
    EXPECT_EQ(FileDescription(0), QStringLiteral("Read me first"));
    EXPECT_EQ(FileDescription(1), QStringLiteral("Installer"));
    EXPECT_EQ(DirDescription(0), QStringLiteral("Public area"));
}

TEST_F(IndexFile, NameDescriptionList)
{
    Merge({QStringLiteral("readme.txt   Read me first"),
           QStringLiteral("\"setup.exe\" The installer"),
           QStringLiteral("tools\tHelpers"),
           QStringLiteral("pub"),                 // no description: skipped
           QStringLiteral("\"unterminated name"), // skipped
           QStringLiteral("README.TXT  compared exactly")});
    EXPECT_EQ(FileDescription(0), QStringLiteral("Read me first"));
    EXPECT_EQ(FileDescription(1), QStringLiteral("The installer"));
    EXPECT_EQ(DirDescription(1), QStringLiteral("Helpers"));
    EXPECT_EQ(DirDescription(0), QString());
    EXPECT_EQ(FileDescription(2), QString());
}

TEST_F(IndexFile, ShortAndOddFilesNeverCrash)
{
    const QStringList cases[] = {
        {},
        {QString()},
        {QStringLiteral("do not edit by hand! keeper")},
        {QStringLiteral("do not edit by hand! keeper"), QStringLiteral("no rule follows")},
        {QStringLiteral("x"), QStringLiteral("Some files may have been added or deleted since that date.  See")},
        {QStringLiteral("x"), QStringLiteral("** WinSite (tm):  The Planet's Largest Software Archive for Windows")},
        {QStringLiteral("x"), QString(), QStringLiteral("File     Ext     Size   Date     Time   Description")},
        {QStringLiteral("\"\" empty name"), QStringLiteral("\""), QStringLiteral(" ")},
    };
    for (const QStringList &lines : cases) {
        Merge(lines);
        for (int row = 0; row < files.size(); ++row)
            EXPECT_EQ(FileDescription(row), QString());
    }
}

TEST_F(IndexFile, FileIsMergedAndDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("123456789"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Lines may end in CR LF, LF or a lone CR.
        file.write("readme.txt Read me\r\nsetup.exe \xe5\xae\x89\xe8\xa3\x85\rtools Helpers\n");
    }
    EXPECT_TRUE(MergeIndexFile(path, directories, files, directoryInfos, fileInfos));
    EXPECT_EQ(FileDescription(0), QStringLiteral("Read me"));
    EXPECT_EQ(FileDescription(1), QString::fromUtf8("安装"));
    EXPECT_EQ(DirDescription(1), QStringLiteral("Helpers"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IndexFile, MissingFileStillSucceedsAndClears)
{
    QTemporaryDir dir;
    EXPECT_TRUE(MergeIndexFile(dir.filePath(QStringLiteral("gone")), directories, files,
                               directoryInfos, fileInfos));
    EXPECT_EQ(FileDescription(0), QString());
    EXPECT_EQ(DirDescription(0), QString());
}

} // namespace
