#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/report/message_log.h"

namespace {

const QDateTime FixedNow(QDate(2003, 5, 1), QTime(10, 22, 31));

TMessageLog MakeLog()
{
    TMessageLog log;
    log.Now = [] { return FixedNow; };
    return log;
}

TEST(MessageLog, SplitsChunksAndColoursRepliesApartFromOtherLines)
{
    TMessageLog log = MakeLog();
    log.AddMessage(QStringLiteral("220-Welcome\r\n220 Ready\r\n\r\n"));
    log.AddMessage(QStringLiteral("USER web\r\n"));
    log.AddMessage(QStringLiteral("  trimmed note  "));
    log.AddMessageLine(QStringLiteral("连接超时"), TMessageKind::Error);
    log.AddMessageLine(QStringLiteral("   "), TMessageKind::Error); // empty: not written

    const QList<TMessageLine> &lines = log.Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].Text, QStringLiteral("2003/05/01 10:22:31 220-Welcome"));
    EXPECT_EQ(lines[0].Kind, TMessageKind::Reply);
    EXPECT_EQ(lines[1].Kind, TMessageKind::Reply);
    EXPECT_EQ(lines[2].Text, QStringLiteral("2003/05/01 10:22:31 USER web"));
    EXPECT_EQ(lines[2].Kind, TMessageKind::Other);
    EXPECT_EQ(lines[3].Text, QStringLiteral("2003/05/01 10:22:31 trimmed note"));
    EXPECT_EQ(lines[4].Kind, TMessageKind::Error);
}

TEST(MessageLog, NeverShowsAPassword)
{
    TMessageLog log = MakeLog();
    log.AddMessage(QStringLiteral("PASS secret123\r\n"));
    log.AddMessage(QStringLiteral("pass hunter2"));
    log.AddMessage(QStringLiteral("PASS **********\r\n"));
    ASSERT_EQ(log.Lines().size(), 3);
    EXPECT_EQ(log.Lines()[0].Text, QStringLiteral("2003/05/01 10:22:31 PASS *********"));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("secret")));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("hunter2")));
    EXPECT_EQ(MaskPasswordCommand(QStringLiteral("PASSIVE mode")), QStringLiteral("PASSIVE mode"));
    EXPECT_EQ(MaskPasswordCommand(QStringLiteral("USER web")), QStringLiteral("USER web"));
}

TEST(MessageLog, TellsTheWindowOfEveryLineAndOfClearing)
{
    TMessageLog log = MakeLog();
    QStringList seen;
    int cleared = 0;
    log.OnLine = [&](TMessageLog *, const TMessageLine &line) { seen << line.Text; };
    log.OnCleared = [&](TMessageLog *) { ++cleared; };
    log.AddMessage(QStringLiteral("a\r\nb"));
    log.Clear();
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(log.Lines().isEmpty());
}

class SiteLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(SiteDir());
        site.name = QStringLiteral("logsite");
        QFile::remove(site.LogFileName());
    }
    TSiteInfo site;
};

TEST_F(SiteLog, IsWrittenOnlyWhenTheSiteKeepsALog)
{
    TMessageLog log = MakeLog();
    log.AddMessage(QStringLiteral("220 Ready"));
    site.uselog = false;
    EXPECT_TRUE(SaveMessageLog(site, log));
    EXPECT_FALSE(QFile::exists(site.LogFileName()));

    site.uselog = true;
    EXPECT_TRUE(SaveMessageLog(site, log));
    QFile file(site.LogFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2003/05/01 10:22:31 220 Ready\n"));
}

TEST_F(SiteLog, EachSaveReplacesTheFileSoItAlwaysEqualsThePane)
{
    site.uselog = true;
    TMessageLog log = MakeLog();
    log.AddMessage(QStringLiteral("first\r\nsecond"));
    SaveMessageLog(site, log);
    log.Clear();
    EXPECT_TRUE(SaveMessageLog(site, log));
    EXPECT_EQ(QFile(site.LogFileName()).size(), 0);
}

} // namespace
