// Every file the program rewrites or appends to, saved when the disk takes
// no more bytes. A file-size limit (RLIMIT_FSIZE) stands in for the full
// disk here, so these rows need no root: a write past the limit fails with
// EFBIG exactly where a full disk fails with ENOSPC, inside the buffered
// write that only reaches the disk when the file is committed. The save
// must say it failed, keep the old file byte for byte, leave nothing else
// behind, and tell why.

#include "platform/atomic_save.h"
#include "platform/ini_file.h"
#include "settings/site_info.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"
#include "sync/report/message_log.h"
#include "sync/report/report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr rlim_t LimitBytes = 2048;

// Writes past LimitBytes fail (EFBIG) while the guard lives, instead of
// killing the process with SIGXFSZ.
class TFileSizeLimit
{
public:
    TFileSizeLimit()
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = LimitBytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool Ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A record text of n files below base (each line about 60 bytes).
QByteArray RecordText(const QString &base, int n)
{
    QByteArray text = "#" + base.toUtf8() + "\r\n" + QByteArray::number(n) + "\r\n";
    for (int i = 0; i < n; ++i)
        text += "0,page " + QByteArray::number(i) + ".htm,0," + QByteArray::number(1000 + i)
                + ",2026/12/12 10:00,$1/,\r\n";
    return text + "ok\r\n";
}

// A list text of n upload jobs (each line about 80 bytes).
QByteArray ListText(int n)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QByteArray::number(i + 1) + "=0,10,page " + QByteArray::number(i) + ".bin,1000,0%,/srv/web/page "
                + QByteArray::number(i) + ".bin,/www/page " + QByteArray::number(i) + ".bin\r\n";
    return text;
}

struct SaveRow
{
    const char *name;
    QByteArray oldContent; // written before the limit; empty: no old file
    // Saves new content far beyond the limit to file; returns the outcome.
    std::function<bool(const QString &file)> save;
};

std::vector<SaveRow> SaveRows()
{
    return {
        {"SettingsFile", "[options]\nhost=example.org\nuser=web\n",
         [](const QString &file) {
             TIniFile ini(file);
             ini.WriteString(QStringLiteral("options"), QStringLiteral("description"), QString(6000, u'x'));
             return ini.Save();
         }},
        {"NewSettingsFile", QByteArray(),
         [](const QString &file) {
             TIniFile ini(file);
             ini.WriteString(QStringLiteral("options"), QStringLiteral("description"), QString(6000, u'x'));
             return ini.Save();
         }},
        {"SmallSettingsFile", "[options]\nhost=example.org\n",
         [](const QString &file) {
             // Smaller than the device's buffer: the case the commit missed.
             TIniFile ini(file);
             ini.WriteString(QStringLiteral("options"), QStringLiteral("user"), QString(2100, u'u'));
             return ini.Save();
         }},
        {"UploadList", ListText(3),
         [](const QString &file) {
             TJobList jobs;
             const QString text = QString::fromUtf8(ListText(80));
             for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
                 const QStringList fields = SplitJobLine(line.mid(line.indexOf(u'=') + 1));
                 auto job = std::make_unique<TUploadJob>();
                 job->State = JobWaiting;
                 job->Kind = TJobKind(fields.at(1).toInt());
                 job->Caption = fields.at(2);
                 job->Size = fields.at(3).toLongLong();
                 job->Percent = fields.at(4).chopped(1).toInt();
                 jobs.Append(std::move(job), fields.at(5), fields.at(6));
             }
             return SaveJobList(jobs, file);
         }},
        {"ServerRecord", RecordText(QStringLiteral("/www/"), 3),
         [](const QString &file) {
             TSiteInfo site;
             site.remotedir = QStringLiteral("/www/");
             TFileTree tree;
             TTreeNode *previous = nullptr;
             const TRecordBases bases{QStringLiteral("/www/"), QString()};
             for (int i = 0; i < 120; ++i)
                 previous = ParseRecordLine(tree, QStringLiteral("0,page %1.htm,0,%2,2026/12/12 10:00,$1/,").arg(i).arg(1000 + i),
                                            previous, bases, {});
             return SaveDirRecord(tree, file, RemoteRecordKind, site);
         }},
        {"SiteLog", "2026/12/12 10:00:00 220 Ready\n",
         [](const QString &file) {
             TMessageLog log;
             for (int i = 0; i < 200; ++i)
                 log.AddMessageLine(QStringLiteral("STOR /www/page %1.htm").arg(i));
             return log.SaveTo(file);
         }},
        {"ReportLine", QByteArray(1900, 'r') + "\r\n",
         [](const QString &file) {
             TReportInfo report;
             BeginReportEntry(report, file, QStringLiteral("/srv/web/") + QString(300, u'p'), ReportUpload,
                              QStringLiteral("/www/page.htm"));
             return EndReportEntry(report, QStringLiteral("226 Transfer complete."), 1);
         }},
        {"FirstReportLine", QByteArray(),
         [](const QString &file) {
             TReportInfo report;
             BeginReportEntry(report, file, QStringLiteral("/srv/web/") + QString(3000, u'p'), ReportUpload,
                              QStringLiteral("/www/page.htm"));
             return EndReportEntry(report, QStringLiteral("226 Transfer complete."), 1);
         }},
    };
}

void PrintTo(const SaveRow &row, std::ostream *out)
{
    *out << row.name;
}

class SaveOnAFullDisk : public testing::TestWithParam<SaveRow>
{
};

TEST_P(SaveOnAFullDisk, FailsKeepsTheOldFileAndSaysWhy)
{
    const SaveRow &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("web.dat"));
    if (!row.oldContent.isEmpty()) {
        ASSERT_TRUE(WriteAll(file, row.oldContent));
    }

    bool saved = true;
    {
        TFileSizeLimit limit;
        ASSERT_TRUE(limit.Ok());
        saved = row.save(file);
    }
    EXPECT_FALSE(saved) << "a save that did not reach the disk was reported as done";
    if (row.oldContent.isEmpty()) {
        EXPECT_FALSE(QFile::exists(file)) << "left behind: " << ReadAll(file).size() << " bytes";
    } else {
        EXPECT_EQ(ReadAll(file), row.oldContent);
    }
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_LE(entries.size(), 1) << entries.join(u' ').toStdString();
    EXPECT_FALSE(FileWriteError(file).isEmpty());

    // With room again the same save goes through and the reason is gone.
    EXPECT_TRUE(row.save(file));
    EXPECT_TRUE(FileWriteError(file).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveOnAFullDisk, testing::ValuesIn(SaveRows()),
                         [](const testing::TestParamInfo<SaveRow> &info) { return std::string(info.param.name); });

} // namespace
