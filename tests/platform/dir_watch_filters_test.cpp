/*
 * Runs one parameterized test per FilterCase. A file old.txt with ten bytes and a directory olddir
 * exist before the watch is armed with just the case's filters. Then one Op changes them, and the
 * monitor must either report a change or stay quiet for the whole quiet window. Cases pair each
 * operation with filters that must see it and with filters that must not, so a filter that is too
 * wide or too narrow fails by name. Each instance is named after FilterCase::name.
 */
#include "dir_watch_fixture.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

// Each kind of change on real files against the filters that must and must
// not report it.

namespace {

enum class Op { CreateFile, MakeDir, RenameFile, DeleteFile, RemoveDir, Chmod, Truncate, SetTime, Append };

struct FilterCase
{
    const char *name;
    Op op;
    TMonitorFilters filters;
    // Whether the filters must report the operation; false means StaysQuiet must hold.
    bool reported;
};

// gtest prints a failing case by this name instead of the raw bytes of the struct.
void PrintTo(const FilterCase &c, std::ostream *os) { *os << c.name; }

class DirWatchFilterTest : public DirWatchTest, public ::testing::WithParamInterface<FilterCase>
{
protected:
    // What exists before the watch is armed: a file and a directory.
    void Prepare()
    {
        Write(Path("old.txt"), "0123456789");
        MakeDirs(Path("olddir"));
    }
    void Act(Op op)
    {
        // The path is encoded for the POSIX calls below, which take a byte string.
        const QByteArray file = QFile::encodeName(Path("old.txt"));
        switch (op) {
        case Op::CreateFile:
            Write(Path("new.txt"));
            break;
        case Op::MakeDir:
            MakeDirs(Path("newdir"));
            break;
        case Op::RenameFile:
            ASSERT_TRUE(QFile::rename(Path("old.txt"), Path("renamed.txt")));
            break;
        case Op::DeleteFile:
            ASSERT_TRUE(QFile::remove(Path("old.txt")));
            break;
        case Op::RemoveDir:
            ASSERT_TRUE(QDir().rmdir(Path("olddir")));
            break;
        case Op::Chmod:
            // Changes only the mode bits, leaving the name, the size and the content as they were.
            ASSERT_EQ(::chmod(file.constData(), 0600), 0);
            break;
        case Op::Truncate:
            // Cuts the ten bytes written by Prepare down to three, a change of size alone.
            ASSERT_EQ(::truncate(file.constData(), 3), 0);
            break;
        case Op::SetTime: {
            const timespec times[2] = {{1000, 0}, {1000, 0}}; // the content stays
            // Sets both the access and the modification time to 1000 seconds after the epoch.
            ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
            break;
        }
        case Op::Append:
            // Write opens in Append mode, so the file grows from ten bytes to fourteen.
            Write(Path("old.txt"), "more");
            break;
        }
    }
};

} // namespace

TEST_P(DirWatchFilterTest, ReportsExactlyTheWatchedKindsOfChange)
{
    const FilterCase &c = GetParam();
    Prepare();
    // Start returns only once the watch is armed, so the operation cannot happen before the watch
    // is in place.
    Start(root, c.filters);
    Act(c.op);
    if (c.reported)
        EXPECT_TRUE(ChangeReported());
    else
        EXPECT_TRUE(StaysQuiet());
    // No operation may make the watch invalid, whatever the filters.
    EXPECT_TRUE(invalids.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DirWatchFilterTest,
    ::testing::Values(
        FilterCase{"CreateFileIsAFileName", Op::CreateFile, moFilename, true},
        FilterCase{"CreateFileIsNoDirName", Op::CreateFile, moDirName, false},
        FilterCase{"CreateFileIsNoAttribute", Op::CreateFile, moAttributes, false},
        FilterCase{"MakeDirIsADirName", Op::MakeDir, moDirName, true},
        FilterCase{"MakeDirIsNoFileName", Op::MakeDir, moFilename, false},
        FilterCase{"RenameFileIsAFileName", Op::RenameFile, moFilename, true},
        FilterCase{"RenameFileIsNoDirName", Op::RenameFile, moDirName | moSize, false},
        FilterCase{"DeleteFileIsAFileName", Op::DeleteFile, moFilename, true},
        FilterCase{"DeleteFileIsNoDirName", Op::DeleteFile, moDirName, false},
        FilterCase{"RemoveDirIsADirName", Op::RemoveDir, moDirName, true},
        FilterCase{"RemoveDirIsNoFileName", Op::RemoveDir, moFilename, false},
        FilterCase{"ChmodIsAnAttribute", Op::Chmod, moAttributes, true},
        FilterCase{"ChmodIsSecurity", Op::Chmod, moSecurity, true},
        FilterCase{"ChmodIsNoNameNorSize", Op::Chmod, moFilename | moDirName | moSize, false},
        FilterCase{"TruncateIsASize", Op::Truncate, moSize, true},
        FilterCase{"TruncateIsNoName", Op::Truncate, moFilename | moDirName, false},
        FilterCase{"SetTimeIsALastWrite", Op::SetTime, moLastWrite, true},
        FilterCase{"SetTimeIsNoSize", Op::SetTime, moSize, false},
        FilterCase{"AppendIsASize", Op::Append, moSize, true},
        FilterCase{"AppendIsALastWrite", Op::Append, moLastWrite, true},
        FilterCase{"AppendIsNoName", Op::Append, moFilename | moDirName, false}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });
