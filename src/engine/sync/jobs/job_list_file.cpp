#include "sync/jobs/job_list_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/atomic_save.h"
#include "settings/site_info.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "util/byte_writer.h"

namespace {

QString WithoutLeadingBlanks(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    return text.mid(i);
}

bool IsKnownKind(int kind)
{
    return kind == JobDelete || kind == JobRemoveDir || kind == JobPutAscii || kind == JobMakeDir
        || kind == JobPutBinary;
}

// The plain reading: seven fields, the last one the rest of the line.
QStringList SplitPlain(const QString &fields)
{
    QStringList parts;
    qsizetype start = 0;
    for (int i = 0; i < 6; ++i) {
        const qsizetype comma = fields.indexOf(u',', start);
        if (comma < 0)
            return {};
        parts.append(fields.mid(start, comma - start));
        start = comma + 1;
    }
    parts.append(fields.mid(start));
    for (qsizetype i = 1; i < parts.size(); ++i)
        parts[i] = WithoutLeadingBlanks(parts.at(i));
    return parts;
}

// The escaped line form, "~state,kind,..." with "%", "," and " " written as
// "%25", "%2C" and "%20" in every field: unambiguous for any name, and never
// mistaken for a plain line, whose state field is a bare number.
QString EscapeField(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u',')
            out += QStringLiteral("%2C");
        else if (c == u' ')
            out += QStringLiteral("%20");
        else
            out += c;
    }
    return out;
}

bool UnescapeField(const QString &field, QString &out)
{
    out.clear();
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        const QString code = field.mid(i + 1, 2).toUpper();
        if (code == QStringLiteral("25"))
            out += u'%';
        else if (code == QStringLiteral("2C"))
            out += u',';
        else if (code == QStringLiteral("20"))
            out += u' ';
        else
            return false;
        i += 2;
    }
    return true;
}

QStringList SplitEscaped(const QString &fields)
{
    const QStringList raw = fields.mid(1).split(u',');
    if (raw.size() != 7)
        return {};
    QStringList parts;
    for (const QString &field : raw) {
        QString plain;
        if (!UnescapeField(field, plain))
            return {};
        parts.append(plain);
    }
    return parts;
}

// The size and percent fields as numbers; what is not a number reads as 0.
qint64 SizeField(const QString &field)
{
    return qMax<qint64>(0, field.trimmed().toLongLong());
}

int PercentField(QString field)
{
    field = field.trimmed();
    if (field.endsWith(u'%'))
        field.chop(1);
    return qBound(0, field.toInt(), 100);
}

// The line of one job after "n=", with its CR LF, its texts given in the
// form the line takes; returns the TTextMarks of those texts.
unsigned PutJobFields(TByteWriter &out, const TUploadJob &job, bool escape, QStringView caption,
                      QStringView local, QStringView remote)
{
    // Three numbers, "~", "%25", six commas and CR LF.
    out.Room(3 * TByteWriter::DecimalRoom + 16 + TByteWriter::Utf8Room(caption)
             + TByteWriter::Utf8Room(local) + TByteWriter::Utf8Room(remote));
    if (escape)
        out.Put('~');
    out.PutDecimal(int(job.State));
    out.Put(',');
    out.PutDecimal(int(job.Kind));
    out.Put(',');
    unsigned marks = out.PutUtf8(caption);
    out.Put(',');
    out.PutDecimal(job.Size);
    out.Put(',');
    out.PutDecimal(job.Percent);
    if (escape)
        out.Put("%25", 3);
    else
        out.Put('%');
    out.Put(',');
    marks |= out.PutUtf8(local);
    out.Put(',');
    marks |= out.PutUtf8(remote);
    out.Put("\r\n", 2);
    return marks;
}

unsigned PutJobLine(TByteWriter &out, const TUploadJob &job, bool escape)
{
    if (!escape)
        return PutJobFields(out, job, false, job.Caption, job.LocalPath(), job.RemotePath());
    return PutJobFields(out, job, true, EscapeField(job.Caption), EscapeField(job.LocalPath()),
                        EscapeField(job.RemotePath()));
}

// True when a text of job starts with a blank, which the plain line cannot
// carry: the reader drops leading blanks. The delete job's local path, a
// lone blank, is part of the plain format. (A comma, which would shift the
// fields after it, is found as the line is written; numbers hold neither.)
bool StartsWithBlank(const TUploadJob &job)
{
    return job.Caption.startsWith(u' ') || job.RemotePath().startsWith(u' ')
           || (job.LocalPath().startsWith(u' ') && job.LocalPath() != QStringLiteral(" "));
}

} // namespace

QStringList SplitJobLine(const QString &fields)
{
    QStringList parts = fields.startsWith(u'~') ? SplitEscaped(fields) : SplitPlain(fields);
    if (parts.size() != 7)
        return {};
    bool stateOk = false;
    bool kindOk = false;
    parts.at(0).trimmed().toInt(&stateOk);
    const int kind = parts.at(1).trimmed().toInt(&kindOk);
    if (!stateOk || !kindOk || !IsKnownKind(kind))
        return {};
    return parts;
}

bool SaveJobList(const TJobList &jobs, const QString &file)
{
    // Lines of a site's list are 100 to 250 bytes.
    TByteWriter out(qsizetype(jobs.Count()) * 256);
    int number = 0;
    for (int row = 0; row < jobs.Count(); ++row) {
        const TUploadJob &job = *jobs.At(row);
        if (job.State == JobDone)
            continue;
        const qsizetype start = out.Size();
        out.Room(TByteWriter::DecimalRoom + 1);
        out.PutDecimal(number + 1);
        out.Put('=');
        // The plain line, taken back when it cannot stand.
        const qsizetype fields = out.Size();
        const unsigned marks = PutJobLine(out, job, false);
        // A line break in a name cannot be written without breaking the file;
        // such a job is queued again by the next comparison.
        if (marks & TextHeldLineBreak) {
            out.Rewind(start);
            continue;
        }
        if ((marks & TextHeldComma) || StartsWithBlank(job)) {
            out.Rewind(fields);
            PutJobLine(out, job, true);
        }
        ++number;
    }
    return SaveFileAtomically(file, out.Take());
}

TJobListLoad LoadJobList(TJobList &jobs, const QString &file)
{
    jobs.Clear();
    // One insertion for the whole file, not one per line.
    const TJobList::TBatch batch(jobs);
    QFile in(file);
    // A directory in its place holds no jobs (a save reports that it
    // cannot be written); a link to nowhere (an unmounted disk) may.
    const QFileInfo info(file);
    if ((!info.exists() && !info.isSymLink()) || info.isDir())
        return TJobListLoad::Missing;
    if (!in.open(QIODevice::ReadOnly))
        return TJobListLoad::Unreadable;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return TJobListLoad::Unreadable;
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringList fields = SplitJobLine(line.mid(equals + 1));
        if (fields.isEmpty())
            continue;
        auto job = std::make_unique<TUploadJob>();
        job->Caption = fields.at(2);
        job->State = fields.at(0).trimmed().toInt() == JobResume ? JobResume : JobWaiting;
        job->Kind = TJobKind(fields.at(1).trimmed().toInt()); // checked by SplitJobLine
        job->Size = SizeField(fields.at(3));
        job->Percent = PercentField(fields.at(4));
        // A delete job's blank local path reads back as empty; keep it a blank
        // so the list is written back exactly as it was.
        const QString local = fields.at(5).isEmpty() ? QStringLiteral(" ") : fields.at(5);
        jobs.Append(std::move(job), local, fields.at(6));
    }
    return TJobListLoad::Loaded;
}

void RelinkJobs(TJobList &jobs, const TSiteInfo &site, const TFileTree &localTree,
                const TFileTree &remoteTree)
{
    RelinkJobRows(jobs, site, localTree, remoteTree, 0, -1);
}

int RelinkJobRows(TJobList &jobs, const TSiteInfo &site, const TFileTree &localTree,
                  const TFileTree &remoteTree, int first, int count)
{
    int row = first;
    for (; row < jobs.Count() && (count < 0 || row < first + count); ++row) {
        TUploadJob *job = jobs.At(row);
        TTreeNode *local = localTree.FindByPath(job->LocalPath());
        TTreeNode *remote = remoteTree.FindByPath(job->RemotePath());
        job->LocalNode = local;
        job->RemoteNode = remote;
        if (!local || !local->Data())
            continue;
        const qint64 size = local->Data()->Size;
        if (job->Size == size)
            continue;
        if (job->State != JobDone) {
            job->Size = size;
            jobs.JobChanged(job, JobFieldSize);
        } else {
            jobs.AddJob(site, &remoteTree, local, remote, AddJobUpload);
        }
    }
    return row;
}
