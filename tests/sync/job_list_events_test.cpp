// Who hears of a changed job: every listener that follows changes, with the
// job's row and fields, whatever other listeners are attached beside it.

#include "sync/jobs/job.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TUploadJob *Append(TJobList &jobs, const QString &name)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = name;
    job->Kind = JobPutBinary;
    return jobs.Append(std::move(job), QStringLiteral("/web/") + name, QStringLiteral("/www/") + name);
}

struct TChange {
    int Row;
    unsigned Fields;
    bool operator==(const TChange &) const = default;
};

} // namespace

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
    jobs.Remove(jobs.At(0));
    jobs.JobChanged(b, JobFieldSize);
    TUploadJob gone;
    jobs.JobChanged(&gone); // not in the list
    followerToken.Reset();
    jobs.JobChanged(b);

    EXPECT_EQ(changes, (std::vector<TChange>{{1, JobFieldState}, {0, JobFieldSize}}));
    EXPECT_EQ(removals, 1);
}
