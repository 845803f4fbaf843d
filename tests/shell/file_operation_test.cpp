/*
 * Exercises TFileOperation, a batch copy, move, rename or delete of semicolon-separated paths,
 * against real files in a temporary directory, along with FreeCollisionName, SplitFileList and
 * ShippedDocument. The fixture points HOME and XDG_DATA_HOME into that directory, so a delete with
 * undo moves items into a private trash under home-data, and it restores both variables
 * afterwards. Each test fills work/ with Write, sets Mode, Options, Source and Destination, calls
 * Execute, and then checks the returned code and the resulting names and contents.
 */
#include "platform/documentation.h"
#include "platform/file_operation.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A private home and data directory in one temporary directory, so the
// trash lives there (the trash is chosen by the home's file system).
class FileOperationTest : public ::testing::Test
{
protected:
    // HOME and XDG_DATA_HOME are saved, then redirected before any test code runs. home-data
    // itself is left uncreated, which the trash test checks.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldHome = qgetenv("HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", Path("home-data").toUtf8());
        ASSERT_TRUE(QDir().mkpath(Path("work")));
    }
    // HOME is put back unconditionally, while XDG_DATA_HOME is unset again when it was absent
    // before, so a previously missing variable does not reappear as set.
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        if (m_oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
    }

    // Paths under the temporary directory; Work adds the work/ folder every test operates in.
    QString Path(const QString &relative) const { return m_dir.filePath(relative); }
    QString Work(const QString &relative) const { return Path("work/" + relative); }

    // Parent directories are created first, so nested paths such as site/sub/a.css can be written
    // in one call.
    void Write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as an empty array, which then fails the content
        // comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The names in a directory, sorted.
    static QStringList Names(const QString &dir)
    {
        // Hidden entries are included so dotfiles such as .hidden count, and sorting by name keeps
        // comparisons with literal lists stable.
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The QTemporaryDir removes itself with its contents when the fixture is destroyed, after
    // TearDown.
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData;
};

TEST_F(FileOperationTest, DefaultsAndShellCodes)
{
    // A default operation copies with undo allowed and renaming on collision. The numeric mode
    // codes and two flag values are pinned too.
    TFileOperation op;
    EXPECT_EQ(op.Mode, foCopy);
    EXPECT_EQ(op.Options, TFileOptions(fofAllowUndo | fofRenameOnCollision));
    EXPECT_EQ(TFileOperation::ModeCode(foMove), 1);
    EXPECT_EQ(TFileOperation::ModeCode(foCopy), 2);
    EXPECT_EQ(TFileOperation::ModeCode(foDelete), 3);
    EXPECT_EQ(TFileOperation::ModeCode(foRename), 4);
    EXPECT_EQ(unsigned(fofAllowUndo), 0x40u);
    EXPECT_EQ(unsigned(fofNoConfirmMkDir), 0x200u);
}

TEST_F(FileOperationTest, DeleteWithUndoMovesFilesAndTreesToTheTrash)
{
    Write(Work("index.html"), "page");
    Write(Work("site/sub/a.css"), "css");
    TFileOperation op;
    op.Mode = foDelete;
    op.Options = {fofAllowUndo, fofRenameOnCollision, fofSimpleProgress};
    op.Title = QStringLiteral("delete");
    // The trailing semicolon leaves an empty item, which is dropped rather than counted as an
    // error, since Execute still returns FileOpOk.
    op.Source = Work("index.html") + ";" + Work("site") + ";";
    // The data directory does not exist yet: the trash must still be the
    // private one, never a "files" folder in the working directory.
    ASSERT_FALSE(QFileInfo::exists(Path("home-data")));
    // The errors are joined into the failure message, so a failed run shows why.
    EXPECT_EQ(op.Execute(), FileOpOk) << op.Errors().join(u'\n').toStdString();
    EXPECT_FALSE(op.AbortByUser());
    EXPECT_FALSE(QFileInfo::exists(Work("index.html")));
    EXPECT_FALSE(QFileInfo::exists(Work("site")));
    const QString trash = Path("home-data/Trash/files/");
    EXPECT_EQ(Read(trash + "index.html"), "page");
    EXPECT_EQ(Read(trash + "site/sub/a.css"), "css");
    // Each trashed item gets an info record named after it with a .trashinfo suffix.
    EXPECT_TRUE(QFileInfo::exists(Path("home-data/Trash/info/index.html.trashinfo")));
    // Checks that the trash was not resolved relative to the current directory while the data
    // directory was missing.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("files/index.html")));
}

TEST_F(FileOperationTest, DeleteWithoutUndoRemovesAndReportsMissingItems)
{
    Write(Work("a.txt"), "a");
    Write(Work("tree/deep/b.txt"), "b");
    TFileOperation op;
    op.Mode = foDelete;
    op.Options = {};
    op.Source = Work("a.txt") + ";" + Work("missing.txt") + ";" + Work("tree");
    // The result reports the missing item, and exactly one error is recorded, even though both
    // existing items are deleted.
    EXPECT_EQ(op.Execute(), FileOpNotFound);
    EXPECT_EQ(op.Errors().size(), 1);
    // The items after the missing one are still deleted.
    EXPECT_TRUE(Names(Path("work")).isEmpty());
    // Without fofAllowUndo nothing goes to the trash, so its folder is never created.
    EXPECT_FALSE(QFileInfo::exists(Path("home-data/Trash")));

    // A source of only blanks and separators splits into nothing and gives FileOpNoSource.
    op.Source = " ; ";
    EXPECT_EQ(op.Execute(), FileOpNoSource);
}

// Copy, move and rename onto a name that is taken, with and without the
// options that allow it.
TEST_F(FileOperationTest, CollisionsByModeAndOptions)
{
    struct Case {
        const char *name;
        TFileMode mode;
        TFileOptions options;
        const char *destination; // relative to work/
        int result;
        QStringList names;       // work/ afterwards
        const char *newName;     // the file holding "new" afterwards
    };
    // The rows cover each option against a taken name. With fofRenameOnCollision the incoming file
    // is numbered, as in dest (2).txt. With fofNoConfirmation a copy replaces the target, but
    // copying a file onto itself still collides. With neither option the operation fails and
    // leaves both files as they were.
    const Case cases[] = {
        {"copy renames", foCopy, fofRenameOnCollision, "dest.txt", FileOpOk,
         {"dest (2).txt", "dest.txt", "src.txt"}, "dest (2).txt"},
        {"copy fails", foCopy, {}, "dest.txt", FileOpCollision, {"dest.txt", "src.txt"}, "src.txt"},
        {"copy replaces", foCopy, fofNoConfirmation, "dest.txt", FileOpOk, {"dest.txt", "src.txt"},
         "dest.txt"},
        {"copy into a directory", foCopy, fofRenameOnCollision, "dir", FileOpOk,
         {"dest.txt", "dir", "src.txt"}, "dir/src.txt"},
        {"copy onto itself renames", foCopy, fofRenameOnCollision, "src.txt", FileOpOk,
         {"dest.txt", "src (2).txt", "src.txt"}, "src (2).txt"},
        {"copy onto itself fails", foCopy, fofNoConfirmation, "src.txt", FileOpCollision,
         {"dest.txt", "src.txt"}, "src.txt"},
        {"move renames", foMove, fofRenameOnCollision, "dest.txt", FileOpOk,
         {"dest (2).txt", "dest.txt"}, "dest (2).txt"},
        {"move fails", foMove, {}, "dest.txt", FileOpCollision, {"dest.txt", "src.txt"}, "src.txt"},
        {"move to a free name", foMove, {}, "moved.txt", FileOpOk, {"dest.txt", "moved.txt"},
         "moved.txt"},
        {"rename renames", foRename, fofRenameOnCollision, "dest.txt", FileOpOk,
         {"dest (2).txt", "dest.txt"}, "dest (2).txt"},
        {"rename fails", foRename, {}, "dest.txt", FileOpCollision, {"dest.txt", "src.txt"}, "src.txt"},
    };
    for (const Case &c : cases) {
        // Every case starts from a fresh work/ holding src.txt with "new" and dest.txt with "old",
        // so leftovers of an earlier case cannot change the names.
        QDir(Path("work")).removeRecursively();
        Write(Work("src.txt"), "new");
        Write(Work("dest.txt"), "old");
        if (QString::fromLatin1(c.destination) == u"dir")
            QDir().mkpath(Work("dir"));
        TFileOperation op;
        op.Mode = c.mode;
        op.Options = c.options;
        op.Source = Work("src.txt");
        // A rename destination is a bare name resolved beside the source, while copy and move take
        // a full path.
        op.Destination = c.mode == foRename ? QString::fromLatin1(c.destination) : Work(c.destination);
        EXPECT_EQ(op.Execute(), c.result) << c.name;
        QStringList names = Names(Path("work"));
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(Read(Work(c.newName)), "new") << c.name;
        // Unless "new" replaced dest.txt, the old content must survive.
        if (QString::fromLatin1(c.newName) != u"dest.txt") {
            EXPECT_EQ(Read(Work("dest.txt")), "old") << c.name;
        }
    }
}

TEST_F(FileOperationTest, CopiesAndMovesDirectoryTrees)
{
    Write(Work("site/index.html"), "i");
    Write(Work("site/img/.hidden"), "h");
    Write(Work("site/img/logo.png"), "png");

    TFileOperation copy;
    copy.Options = fofRenameOnCollision;
    copy.Source = Work("site");
    // Copying site into work, where it already lives, collides with itself and becomes site (2),
    // hidden files included.
    copy.Destination = Path("work"); // its own parent: a collision
    EXPECT_EQ(copy.Execute(), FileOpOk);
    EXPECT_EQ(Read(Work("site (2)/img/logo.png")), "png");
    EXPECT_EQ(Read(Work("site (2)/img/.hidden")), "h");

    // A directory never goes into itself.
    copy.Destination = Work("site/img/");
    // Both a folder inside the source and the source itself are rejected with FileOpBadTarget.
    EXPECT_EQ(copy.Execute(), FileOpBadTarget);
    copy.Destination = Work("site");
    EXPECT_EQ(copy.Execute(), FileOpBadTarget);

    TFileOperation move;
    move.Mode = foMove;
    move.Options = {};
    // The move takes a directory and a single file into a backup folder that does not exist yet,
    // leaving only img behind in site.
    move.Source = Work("site (2)") + ";" + Work("site/index.html");
    move.Destination = Work("backup");
    EXPECT_EQ(move.Execute(), FileOpOk);
    EXPECT_EQ(Names(Work("backup")), (QStringList{"index.html", "site (2)"}));
    EXPECT_FALSE(QFileInfo::exists(Work("site (2)")));
    EXPECT_EQ(Names(Work("site")), QStringList{"img"});
}

TEST_F(FileOperationTest, WildcardsAndFilesOnly)
{
    Write(Work("a.htm"), "a");
    Write(Work("b.htm"), "b");
    Write(Work("c.css"), "c");
    QDir().mkpath(Work("d.htm"));

    TFileOperation op;
    // With fofFilesOnly the wildcard skips the directory d.htm, and without it the directory is
    // copied too. The trailing slash marks the destination as a folder to copy into.
    op.Options = fofFilesOnly;
    op.Source = Work("*.htm");
    op.Destination = Work("out/");
    EXPECT_EQ(op.Execute(), FileOpOk);
    EXPECT_EQ(Names(Work("out")), (QStringList{"a.htm", "b.htm"}));

    op.Options = {};
    op.Destination = Work("all/");
    EXPECT_EQ(op.Execute(), FileOpOk);
    EXPECT_EQ(Names(Work("all")), (QStringList{"a.htm", "b.htm", "d.htm"}));
}

TEST_F(FileOperationTest, MultipleDestinationsPairWithSources)
{
    Write(Work("a"), "a");
    Write(Work("b"), "b");
    TFileOperation op;
    // fofMultiDestFiles pairs the n-th source with the n-th destination. A count that does not
    // match, here one destination for two sources, gives FileOpBadTarget.
    op.Options = fofMultiDestFiles;
    op.Source = Work("a") + ";" + Work("b");
    op.Destination = Work("x") + ";" + Work("y");
    EXPECT_EQ(op.Execute(), FileOpOk);
    EXPECT_EQ(Read(Work("x")), "a");
    EXPECT_EQ(Read(Work("y")), "b");
    op.Destination = Work("z");
    EXPECT_EQ(op.Execute(), FileOpBadTarget);
}

TEST_F(FileOperationTest, AbortCheckStopsBeforeTheNextItem)
{
    Write(Work("a"), "a");
    Write(Work("b"), "b");
    TFileOperation op;
    op.Mode = foDelete;
    op.Options = {};
    op.Source = Work("a") + ";" + Work("b");
    int asked = 0;
    // The check returns true on its second call, so a is deleted, the operation stops before b,
    // and FileOpAborted is returned.
    op.SetAbortCheck([&] { return ++asked == 2; });
    EXPECT_EQ(op.Execute(), FileOpAborted);
    EXPECT_TRUE(op.AbortByUser());
    EXPECT_EQ(Names(Path("work")), QStringList{"b"});
}

TEST(FreeCollisionName, KeepsTheExtensionAndCountsUp)
{
    QTemporaryDir dir;
    // The number goes before the last dot and counts up from 2 past names already taken. a.htm
    // gives a (2).htm, then a (3).htm once a (2).htm exists. A name that starts with its only dot,
    // such as .htaccess, and a name without a dot get the number at the end.
    EXPECT_EQ(FreeCollisionName(dir.path(), "a.htm"), u"a (2).htm");
    QFile(dir.filePath("a (2).htm")).open(QIODevice::WriteOnly);
    EXPECT_EQ(FreeCollisionName(dir.path(), "a.htm"), u"a (3).htm");
    EXPECT_EQ(FreeCollisionName(dir.path(), ".htaccess"), u".htaccess (2)");
    EXPECT_EQ(FreeCollisionName(dir.path(), "a.tar.gz"), u"a.tar (2).gz");
    EXPECT_EQ(FreeCollisionName(dir.path(), "folder"), u"folder (2)");
}

TEST(SplitFileList, DropsBlanksAndEmptyItems)
{
    // Items are trimmed and empty ones dropped, while spaces inside a name are kept.
    EXPECT_EQ(SplitFileList(" /a ;;/b c;"), (QStringList{"/a", "/b c"}));
    EXPECT_TRUE(SplitFileList("").isEmpty());
}

TEST(ShippedDocument, FindsTheReadmeAndTheDocsFolder)
{
    // Looks up files and folders shipped with the program; an unknown name gives a null string
    // rather than a path.
    const QString readme = ShippedDocument("README.md");
    ASSERT_FALSE(readme.isEmpty());
    EXPECT_TRUE(QFileInfo(readme).isFile());
    EXPECT_TRUE(QFileInfo(ShippedDocument("docs")).isDir());
    EXPECT_EQ(ShippedDocument("no-such-document.txt"), QString());
}

} // namespace
