#include "util/line_scan.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

// The scans must agree with the library's own answers on every text: plain
// lines, blanks of either kind at either end, breaks at every position
// around the eight-unit blocks.
TEST(LineScan, TrimmedTextDropsWhatTrimmedDrops)
{
    const QList<QString> texts = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("\t\n\v\f\r "),
        QStringLiteral("226 Transfer complete.\r\n"),
        QStringLiteral("  PASS x  "),
        QStringLiteral("\x01ctl\x7f"),
        QStringLiteral("a\x1f"),
        QString::fromUtf16(u"\u0085x\u0085"),
        QString::fromUtf16(u"\u00a0 nbsp \u00a0"),
        QString::fromUtf16(u" \u3000\u00a0全角 reply\u2028\r\n"),
        QString::fromUtf16(u"\u0084edge\u0080"),
        QString::fromUtf16(u"é \u2029"),
        QString::fromUtf16(u"\r\n\u2000 \u2000x"),
        QString::fromUtf16(u"\u00a0"),
        QString::fromUtf16(u" \u1680 \t"),
        QStringLiteral("inner \t blanks kept"),
    };
    for (const QString &text : texts) {
        const QStringView trimmed = TrimmedText(text);
        EXPECT_EQ(trimmed.toString(), QStringView(text).trimmed().toString()) << text.toStdString();
    }
}

TEST(LineScan, FirstLineFeedFindsTheFirstOfAnyPosition)
{
    for (qsizetype size = 0; size <= 40; ++size) {
        const QString plain(size, u'x');
        EXPECT_EQ(FirstLineFeed(plain), -1) << size;
        for (qsizetype at = 0; at < size; ++at) {
            QString text = plain;
            text[at] = u'\n';
            if (at + 3 < size)
                text[at + 3] = u'\n';
            // A unit whose low byte is a line feed is no line feed.
            if (at > 0)
                text[at - 1] = QChar(0x010a);
            EXPECT_EQ(FirstLineFeed(text), at) << size << ' ' << at;
            EXPECT_EQ(FirstLineFeed(QStringView(text).mid(at + 1)), QStringView(text).mid(at + 1).indexOf(u'\n'))
                << size << ' ' << at;
        }
    }
}
