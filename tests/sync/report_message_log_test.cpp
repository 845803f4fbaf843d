/*
 * Checks TMessageLog, the store behind the message pane. AddMessage splits a chunk at CR LF, trims
 * each part, drops empty parts, masks PASS arguments, gives each part a kind and stamps it from
 * the Now hook. AddMessageLine adds one line of a given kind without splitting. Every added line
 * goes to Lines(), Text() and the OnLine callback, and Clear empties the list and calls OnCleared.
 * SaveMessageLog writes Text() to the site's log file when the site keeps a log.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/report/message_log.h"

namespace {

// Fixed moment for MakeLog, so every line starts with "2003/05/01 10:22:31 " and texts compare
// exactly.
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
    // The 220-Welcome and 220 Ready parts are both replies; the empty part after the last CR LF is
    // dropped.
    log.AddMessage(QStringLiteral("220-Welcome\r\n220 Ready\r\n\r\n"));
    log.AddMessage(QStringLiteral("USER web\r\n"));
    // A part with no line end is still one line, trimmed at both ends.
    log.AddMessage(QStringLiteral("  trimmed note  "));
    log.AddMessageLine(QStringLiteral("连接超时"), TMessageKind::Error);
    log.AddMessageLine(QStringLiteral("   "), TMessageKind::Error); // empty: not written

    const QList<TMessageLine> &lines = log.Lines();
    // Five lines: two replies, USER web, the trimmed note and the error; the blank error line
    // added nothing.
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
    // The nine characters after "PASS " become nine asterisks; the trimmed line end is not
    // counted.
    EXPECT_EQ(log.Lines()[0].Text, QStringLiteral("2003/05/01 10:22:31 PASS *********"));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("secret")));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("hunter2")));
    // PASSIVE is not PASS followed by a space, so it is left unmasked.
    EXPECT_EQ(MaskPasswordCommand(QStringLiteral("PASSIVE mode")), QStringLiteral("PASSIVE mode"));
    EXPECT_EQ(MaskPasswordCommand(QStringLiteral("USER web")), QStringLiteral("USER web"));
}

TEST(MessageLog, MasksEveryFormOfAPassCommandAndNothingElse)
{
    // MaskPasswordCommand alone, without trimming. Leading blanks are allowed, the word matches in
    // any case, and every character after the space becomes an asterisk, line end included:
    // "secret\r\n" gives eight. PASS with nothing after it, PASS inside a longer word, and PASS
    // after other text are left as they are.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("PASS x"), QStringLiteral("PASS *")},
        {QStringLiteral("pAsS secret\r\n"), QStringLiteral("pAsS ********")},
        {QStringLiteral(" \tPASS x"), QStringLiteral(" \tPASS *")},
        {QStringLiteral("PASS "), QStringLiteral("PASS ")},
        {QString::fromUtf8("PA\xc5\xbfS x"), QString::fromUtf8("PA\xc5\xbfS *")}, // long s folds to s
        {QStringLiteral("PASV"), QStringLiteral("PASV")},
        {QStringLiteral("PASSx"), QStringLiteral("PASSx")},
        {QStringLiteral("PASS"), QStringLiteral("PASS")},
        {QStringLiteral("PAS"), QStringLiteral("PAS")},
        {QStringLiteral("P"), QStringLiteral("P")},
        {QStringLiteral(""), QStringLiteral("")},
        {QString::fromUtf8("PASS\xc2\xa0x"), QString::fromUtf8("PASS\xc2\xa0x")},
        {QStringLiteral("PA@S x"), QStringLiteral("PA@S x")},
        {QStringLiteral("XPASS x"), QStringLiteral("XPASS x")},
    };
    for (const auto &[text, masked] : cases)
        EXPECT_EQ(MaskPasswordCommand(text), masked) << text.toStdString();
}

TEST(MessageLog, TellsTheWindowOfEveryLineAndOfClearing)
{
    TMessageLog log = MakeLog();
    QStringList seen;
    int cleared = 0;
    // OnLine receives each line as it is added and OnCleared each Clear, both with the log.
    log.OnLine = [&](TMessageLog *, const TMessageLine &line) { seen << line.Text; };
    log.OnCleared = [&](TMessageLog *) { ++cleared; };
    log.AddMessage(QStringLiteral("a\r\nb"));
    log.Clear();
    // "a\r\nb" splits into two lines, each reported once.
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(log.Lines().isEmpty());
}

// The exact line each message becomes: trimming (Unicode spaces and
// control characters too), the split at CR LF, the kind, and the mask.
TEST(MessageLog, LinesAreExactlyTheTrimmedPartsWithTheirKinds)
{
    struct Case {
        QString message;
        QStringList texts;
        QList<TMessageKind> kinds;
    };
    const QString stamp = QStringLiteral("2003/05/01 10:22:31 ");
    const auto R = TMessageKind::Reply;
    const auto O = TMessageKind::Other;
    // Kind is judged on the untrimmed part: a reply code at the start makes a Reply, while a
    // leading blank or indented feature line makes Other. Trimming removes outer Unicode spaces,
    // tab, vertical tab, form feed and line separator but keeps inner tabs. The trailing control
    // characters after "ctl" stay. Only CR LF splits; a bare LF stays inside the line.
    const QList<Case> cases = {
        {QStringLiteral("150 Ok to send data.\r\n"), {"150 Ok to send data."}, {R}},
        {QStringLiteral("STOR a b.html"), {"STOR a b.html"}, {O}},
        {QStringLiteral("\t 226 done \x0b\f\r\n"), {"226 done"}, {O}}, // kind from the untrimmed text
        {QStringLiteral("226 done\n"), {"226 done"}, {R}},
        {QStringLiteral("note\r"), {"note"}, {O}},
        {QString::fromUtf16(u"\u3000\u00a0全角 reply\u2028"), {QString::fromUtf16(u"全角 reply")}, {O}},
        {QStringLiteral("ctl\x01\x7f"), {"ctl\x01\x7f"}, {O}},
        {QStringLiteral("inner\ttab  kept"), {"inner\ttab  kept"}, {O}},
        {QStringLiteral("211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n"),
         {"211-Features:", "MDTM", "SIZE", "211 End"}, {R, O, O, R}},
        {QStringLiteral("a\nb\r\nc"), {"a\nb", "c"}, {O, O}}, // only CR LF splits
        {QStringLiteral("x\r\n\r\n  \r\ny"), {"x", "y"}, {O, O}},
        {QStringLiteral("\r\n"), {}, {}},
        {QString(), {}, {}},
        {QStringLiteral("  PASS  top secret \r\n"), {"PASS ***********"}, {O}},
        {QStringLiteral("Pass x"), {"Pass *"}, {O}},
        {QStringLiteral("PASS "), {"PASS"}, {O}},
        {QStringLiteral("PASSWORD"), {"PASSWORD"}, {O}},
        {QStringLiteral("230 PASS ok"), {"230 PASS ok"}, {R}},
        {QStringLiteral("331 ok\r\nPASS two\r\n"), {"331 ok", "PASS ***"}, {R, O}},
    };
    for (const Case &c : cases) {
        TMessageLog log = MakeLog();
        QStringList seen;
        log.OnLine = [&](TMessageLog *, const TMessageLine &line) { seen << line.Text; };
        log.AddMessage(c.message);
        QStringList texts;
        QList<TMessageKind> kinds;
        for (const TMessageLine &line : log.Lines()) {
            texts << line.Text;
            kinds << line.Kind;
        }
        QStringList expected;
        for (const QString &t : c.texts)
            expected << stamp + t;
        EXPECT_EQ(texts, expected) << c.message.toStdString();
        EXPECT_EQ(kinds, c.kinds) << c.message.toStdString();
        // For every case the callback receives exactly the stored lines, in the same order.
        EXPECT_EQ(seen, expected) << c.message.toStdString();
    }
}

TEST(MessageLog, AddMessageLineKeepsTheGivenKindAndMasks)
{
    TMessageLog log = MakeLog();
    log.AddMessageLine(QStringLiteral(" 550 denied\r\n"), TMessageKind::Error);
    log.AddMessageLine(QStringLiteral("two\r\nlines"), TMessageKind::Reply); // not split
    log.AddMessageLine(QStringLiteral("pass \tsecret"), TMessageKind::Other);
    ASSERT_EQ(log.Lines().size(), 3);
    EXPECT_EQ(log.Lines()[0].Text, QStringLiteral("2003/05/01 10:22:31 550 denied"));
    EXPECT_EQ(log.Lines()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(log.Lines()[1].Text, QStringLiteral("2003/05/01 10:22:31 two\r\nlines"));
    EXPECT_EQ(log.Lines()[1].Kind, TMessageKind::Reply);
    EXPECT_EQ(log.Lines()[2].Text, QStringLiteral("2003/05/01 10:22:31 pass *******"));
    // Text() joins the stamped lines, each followed by LF; a CR LF inside a line from
    // AddMessageLine is kept as it is.
    EXPECT_EQ(log.Text(), QStringLiteral("2003/05/01 10:22:31 550 denied\n2003/05/01 10:22:31 two\r\nlines\n"
                                         "2003/05/01 10:22:31 pass *******\n"));
}

// Each line is stamped with the clock at the time it is added.
TEST(MessageLog, EveryLineTakesTheClockOfItsOwnMoment)
{
    TMessageLog log;
    QList<QDateTime> times = {QDateTime(QDate(2003, 5, 1), QTime(9, 5, 7)),
                              QDateTime(QDate(2003, 5, 1), QTime(9, 5, 7, 999)),
                              QDateTime(QDate(2003, 5, 1), QTime(9, 5, 8)),
                              QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59))};
    qsizetype next = 0;
    // Each line takes the next entry of times, so the stamps show that Now is read once for each
    // line.
    log.Now = [&] { return times.at(next++); };
    for (int i = 0; i < times.size(); ++i)
        log.AddMessage(QStringLiteral("m%1").arg(i));
    QStringList texts;
    for (const TMessageLine &line : log.Lines())
        texts << line.Text;
    // Milliseconds are dropped, not rounded: 09:05:07.999 is stamped 09:05:07.
    EXPECT_EQ(texts, (QStringList{"2003/05/01 09:05:07 m0", "2003/05/01 09:05:07 m1", "2003/05/01 09:05:08 m2",
                                  "2019/12/31 23:59:59 m3"}));
}

// Without a clock hook the lines carry the local time now, to the second.
TEST(MessageLog, TheRealClockStampsLocalTimeToTheSecond)
{
    TMessageLog log;
    // One second of slack on each side, since the stamp holds whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    log.AddMessage(QStringLiteral("220 hi\r\n"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_EQ(log.Lines().size(), 1);
    const QString text = log.Lines()[0].Text;
    ASSERT_TRUE(text.endsWith(QStringLiteral(" 220 hi")));
    // The first 19 characters are the stamp, parsed back with the same format.
    const QDateTime stamp = QDateTime::fromString(text.left(19), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    ASSERT_TRUE(stamp.isValid()) << text.toStdString();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

class SiteLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creates the site directory and removes any log left under this site name, so each test
        // starts with no file.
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
    // With uselog off, saving reports success but writes nothing.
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
    // After Clear, saving rewrites the file empty instead of keeping the earlier lines.
    EXPECT_EQ(QFile(site.LogFileName()).size(), 0);
}

} // namespace
