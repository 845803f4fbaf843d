// Names a hostile listing (or an ordinary site) may hold must survive the
// files that carry unfinished work from one run to the next: the ".rdr"
// record and the ".lst" job list. Each case here is an input the fuzzers
// (fuzz/fuzz_dir_record, fuzz/fuzz_job_list) found to come back changed.

#include "sync/tree/dir_record.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"
#include "tree_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct RecordCase
{
    const char *what;
    std::vector<TEntryDef> entries;
};

class HostileRecordNames : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(HostileRecordNames, ComeBackFromTheRecordUnchanged)
{
    QTemporaryDir dir;
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/web/site"), QStringLiteral("/www"));
    for (int kind : {LocalRecordKind, RemoteRecordKind}) {
        TFileTree tree;
        BuildTree(tree, kind == LocalRecordKind ? site->LocalPath() : site->RemotePath(),
                  GetParam().entries);
        const QString file = dir.filePath(QStringLiteral("s.rec"));
        ASSERT_TRUE(SaveDirRecord(tree, file, kind, *site));
        TFileTree loaded;
        ASSERT_TRUE(LoadDirRecord(loaded, file, *site)) << ReadFile(file).constData();
        EXPECT_EQ(Describe(loaded), Describe(tree)) << "kind " << kind << "\n" << ReadFile(file).constData();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzed, HostileRecordNames,
    testing::Values(
        RecordCase{"comma in a file name", {{"Smith, John.pdf", 15000, "2026/01/02 03:04"}, {"z.htm", 1}}},
        RecordCase{"comma and $1 in a directory", {{"x,$1/"}, {"x,$1/child.txt", 9000, "2026/01/02 03:04"}}},
        RecordCase{"nested comma directories with $2",
                   {{"a,b/"}, {"a,b/c,$2/"}, {"a,b/c,$2/d", 1000, "2026/01/02 03:04"}}},
        RecordCase{"name that looks like fields", {{"0,1,2,3,$1\\,", 5, "2001/01/01 01:01"}}},
        // The listing parser passes a date form it does not know through as
        // it stands, commas included.
        RecordCase{"listed date with a comma", {{"index.html", 7, "Nov 22 1391,r,bad"}}},
        RecordCase{"listed date and name with commas", {{"a,b.htm", 7, "x,$1/y"}}}),
    [](const testing::TestParamInfo<RecordCase> &info) { return "Case" + std::to_string(info.index); });

// One upload or delete job per case, between two plain jobs; after a save
// and a load every job must be the same, and every remote path still an
// absolute path below the site's remote directory.
struct JobCase
{
    const char *name; // relative to the site's roots
    TJobKind kind;
};

class HostileJobNames : public ::testing::TestWithParam<JobCase>
{
};

std::unique_ptr<TUploadJob> NewJob(const QString &caption, TJobKind kind)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = caption;
    job->Kind = kind;
    job->Size = 123;
    return job;
}

void Add(TJobList &jobs, const QString &relative, TJobKind kind)
{
    const bool remoteOnly = kind == JobDelete || kind == JobRemoveDir;
    jobs.Append(NewJob(relative.section(QLatin1Char('/'), -1), kind),
                remoteOnly ? QStringLiteral(" ") : QStringLiteral("/web/site/") + relative,
                QStringLiteral("/www/") + relative);
}

TEST_P(HostileJobNames, ComeBackFromTheListUnchanged)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.lst"));
    TJobList jobs;
    Add(jobs, QStringLiteral("first.html"), JobPutBinary);
    Add(jobs, QString::fromUtf8(GetParam().name), GetParam().kind);
    Add(jobs, QStringLiteral("old/last.html"), JobDelete);
    ASSERT_TRUE(SaveJobList(jobs, file));

    TJobList loaded;
    LoadJobList(loaded, file);
    ASSERT_EQ(loaded.Count(), 3) << ReadFile(file).constData();
    for (int row = 0; row < 3; ++row) {
        const TUploadJob *want = jobs.At(row);
        const TUploadJob *got = loaded.At(row);
        EXPECT_EQ(got->Kind, want->Kind) << row;
        EXPECT_EQ(got->Caption, want->Caption) << row;
        EXPECT_EQ(got->Size, want->Size) << row;
        EXPECT_EQ(got->LocalPath(), want->LocalPath()) << row;
        EXPECT_EQ(got->RemotePath(), want->RemotePath()) << row;
        EXPECT_TRUE(got->RemotePath().startsWith(QStringLiteral("/www/"))) << got->RemotePath().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzed, HostileJobNames,
    testing::Values(JobCase{"x,1,2%,y", JobDelete},
                    JobCase{"dir/x,1,2%,y", JobDelete},
                    JobCase{"x,1,2%, ,y", JobDelete},
                    JobCase{"a,1,2%,b", JobRemoveDir},
                    JobCase{"x,1,2%,y", JobPutBinary},
                    JobCase{"sub/a, b.htm", JobPutAscii},
                    JobCase{"p,9,9%,/q", JobMakeDir},
                    // Blanks at the start of a name are part of it.
                    JobCase{" ", JobPutAscii},
                    JobCase{"dir/  lead.htm", JobPutBinary}),
    [](const testing::TestParamInfo<JobCase> &info) { return "Case" + std::to_string(info.index); });

// A local name with a line break would split its line; it must not be able
// to plant a second job (a delete outside the site) in the list.
TEST(HostileJobList, ALineBreakInANameCannotPlantAJob)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.lst"));
    TJobList jobs;
    const QString evil = QStringLiteral("a\r\n2=0,5,passwd,0,0%, ,/etc/passwd\r\n3=0,10,b");
    Add(jobs, evil, JobPutBinary);
    Add(jobs, QStringLiteral("ok.htm"), JobPutAscii);
    ASSERT_TRUE(SaveJobList(jobs, file));
    TJobList loaded;
    LoadJobList(loaded, file);
    for (int row = 0; row < loaded.Count(); ++row)
        EXPECT_TRUE(loaded.At(row)->RemotePath().startsWith(QStringLiteral("/www/")))
            << loaded.At(row)->RemotePath().toStdString();
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.At(0)->Caption, QStringLiteral("ok.htm"));
}

} // namespace
