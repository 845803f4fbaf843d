// The ".lst" job list. Even first byte: the rest is a planted list that is
// loaded, saved and loaded again; both loads must give the same jobs. Odd
// first byte: the rest is names separated by NUL; each becomes a job
// (upload, directory or delete, by the name's length) between two plain
// jobs, the list is saved and loaded, and every job whose line could be
// written must come back exactly, in order, without any job the list did not
// hold. A job is never lost silently except for a line break in its names.

#include "fuzz_support.h"

#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"

#include <memory>

namespace {

struct JobText
{
    QString caption;
    qint64 size = 0;
    int percent = 0;
    QString local, remote;
    int kind = 0, state = 0;
    bool operator==(const JobText &) const = default;
};

QList<JobText> Texts(const TJobList &jobs)
{
    QList<JobText> texts;
    for (int row = 0; row < jobs.Count(); ++row) {
        const TUploadJob &job = *jobs.At(row);
        texts.append({job.Caption, job.Size, job.Percent, job.LocalPath(), job.RemotePath(),
                      job.Kind, job.State});
    }
    return texts;
}

// Control characters shown as \xNN, so a NUL does not end the message.
QString Visible(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString Describe(const QList<JobText> &texts)
{
    QString out;
    for (const JobText &t : texts)
        out += QStringLiteral("[%1|%2|%3|%4|%5|%6|%7] ")
                   .arg(t.state).arg(t.kind)
                   .arg(Visible(t.caption)).arg(t.size).arg(t.percent)
                   .arg(Visible(t.local), Visible(t.remote));
    return out;
}

void Add(TJobList &jobs, TJobKind kind, const QString &name)
{
    auto job = std::make_unique<TUploadJob>();
    job->Kind = kind;
    job->Caption = name.section(QLatin1Char('/'), -1);
    job->Size = 123;
    const QString local = kind == JobDelete || kind == JobRemoveDir
        ? QStringLiteral(" ") : QStringLiteral("/home/u/site/") + name;
    jobs.Append(std::move(job), local, QStringLiteral("/www/") + name);
}

bool HasLineBreak(const JobText &t)
{
    for (const QString *s : {&t.caption, &t.local, &t.remote})
        if (s->contains(QLatin1Char('\r')) || s->contains(QLatin1Char('\n')))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString path = FuzzDirectory() + QStringLiteral("site.lst");
    TJobList jobs;
    if (data[0] & 1) {
        static const TJobKind kinds[] = {JobPutBinary, JobPutAscii, JobMakeDir, JobDelete, JobRemoveDir};
        Add(jobs, JobPutBinary, QStringLiteral("first.html"));
        for (const QByteArray &name : FuzzSplit(data + 1, size - 1, '\0')) {
            if (!name.isEmpty())
                Add(jobs, kinds[name.size() % 5], QString::fromUtf8(name));
        }
        Add(jobs, JobDelete, QStringLiteral("old/last.html"));
    } else {
        FuzzWriteFile(QStringLiteral("site.lst"), data + 1, size - 1);
        LoadJobList(jobs, path);
        for (int row = 0; row < jobs.Count(); ++row) {
            const TUploadJob &job = *jobs.At(row);
            FUZZ_CHECK(job.State == JobWaiting || job.State == JobResume, QString::number(job.State));
            FUZZ_CHECK(job.Kind == JobDelete || job.Kind == JobRemoveDir || job.Kind == JobPutAscii
                           || job.Kind == JobMakeDir || job.Kind == JobPutBinary,
                       QString::number(job.Kind));
        }
    }

    QList<JobText> expected;
    for (const JobText &t : Texts(jobs)) {
        if (!HasLineBreak(t))
            expected << t;
    }
    FUZZ_CHECK(SaveJobList(jobs, path), path);
    TJobList loaded;
    LoadJobList(loaded, path);
    const QList<JobText> got = Texts(loaded);
    FUZZ_CHECK(got == expected,
               QStringLiteral("saved: ") + Describe(expected) + QStringLiteral("\nloaded: ") + Describe(got));
    return 0;
}
