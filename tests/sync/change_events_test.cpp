// Who hears of a changed job or node: every listener that follows changes,
// with the row and fields, whatever other listeners are attached beside it.

#include "sync/jobs/job.h"
#include "sync/tree/file_tree.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Builds an upload job whose local path is "/web/" plus name and remote path "/www/" plus name,
// and returns the pointer the list keeps, so later calls can name the job by it.
TUploadJob *Append(TJobList &jobs, const QString &name)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = name;
    job->Kind = JobPutBinary;
    return jobs.Append(std::move(job), QStringLiteral("/web/") + name, QStringLiteral("/www/") + name);
}

// One Changed call as the follower saw it: the row and the field mask. The defaulted == lets whole
// vectors be compared in one EXPECT_EQ.
struct TChange {
    int Row;
    unsigned Fields;
    bool operator==(const TChange &) const = default;
};

} // namespace

// The other listener only counts removals and must not keep the follower from hearing changes. b
// is row 1 when the follower first hears of it, and row 0 once a.gif is removed.
TEST(JobListEvents, ChangesReachTheListenersThatFollowThemOnly)
{
    TJobList jobs;
    int removals = 0;
    TJobListEvents other;
    other.AboutToRemove = [&](TJobList &, int, int) { ++removals; };
    TListenerToken otherToken = jobs.Listen(other);

    Append(jobs, QStringLiteral("a.gif"));
    TUploadJob *b = Append(jobs, QStringLiteral("b.gif"));
    jobs.JobChanged(b, JobFieldState); // nobody follows changes yet

    std::vector<TChange> changes;
    TJobListEvents follower;
    follower.Changed = [&](TJobList &, int first, int last, unsigned fields) {
        EXPECT_EQ(first, last);
        changes.push_back({first, fields});
    };
    TListenerToken followerToken = jobs.Listen(follower);
    jobs.JobChanged(b, JobFieldState);
    // Removing row 0 moves b up, so the next change must name row 0 and not row 1.
    jobs.Remove(jobs.At(0));
    jobs.JobChanged(b, JobFieldSize);
    TUploadJob gone;
    // A job that is not in the list yields no Changed call at all.
    jobs.JobChanged(&gone); // not in the list
    // After Reset the follower is detached, so the last JobChanged must not reach the vector.
    followerToken.Reset();
    jobs.JobChanged(b);

    EXPECT_EQ(changes, (std::vector<TChange>{{1, JobFieldState}, {0, JobFieldSize}}));
    EXPECT_EQ(removals, 1);
}

// dir is the only root, with a.htm at row 0 and b.htm at row 1. A mark change on b is reported
// with dir as parent; NodeChanged on dir is reported with a null parent and row 0.
TEST(FileTreeEvents, ChangesReachTheListenersThatFollowThemOnly)
{
    TFileTree tree;
    int removals = 0;
    TFileTreeEvents other;
    other.AboutToRemove = [&](TFileTree &, TTreeNode *, int, int) { ++removals; };
    TListenerToken otherToken = tree.Listen(other);
    const auto add = [&](TTreeNode *parent, const char *name) {
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = QString::fromLatin1(name);
        return tree.AddSorted(parent, std::move(info));
    };
    TTreeNode *dir = add(nullptr, "dir");
    add(dir, "a.htm");
    TTreeNode *b = add(dir, "b.htm");
    b->SetMark(MarkSame); // nobody follows changes yet

    std::vector<std::tuple<TTreeNode *, int, unsigned>> changes;
    TFileTreeEvents follower;
    follower.Changed = [&](TFileTree &, TTreeNode *parent, int first, int last, unsigned fields) {
        EXPECT_EQ(first, last);
        changes.emplace_back(parent, first, fields);
    };
    TListenerToken followerToken = tree.Listen(follower);
    b->SetMark(MarkNone);
    // Setting the mark b already has must not be reported: the expected vector holds one mark
    // change, not two.
    b->SetMark(MarkNone); // no change
    tree.NodeChanged(dir, NodeFieldRecord);
    followerToken.Reset();
    b->SetMark(MarkSame);

    using TChange = std::tuple<TTreeNode *, int, unsigned>;
    EXPECT_EQ(changes, (std::vector<TChange>{{dir, 1, NodeFieldMark}, {nullptr, 0, NodeFieldRecord}}));
    // Nothing was removed, so the counting listener stays at zero.
    EXPECT_EQ(removals, 0);
}
