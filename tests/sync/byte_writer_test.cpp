#include "util/byte_writer.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Every UTF-16 code unit, alone and between ASCII (short and long runs) and
// wider neighbours, and every way surrogates come (paired, reversed,
// unpaired at either end),
// gives the bytes QString::toUtf8 gives; the one-line form gives those of
// the text with CR and LF made blanks; both tell whether the text held ","
// or a line break. All of it goes through one writer that starts without
// room, so its growth is covered too.
TEST(ByteWriter, WritesTheBytesOfQtsUtf8Encoder)
{
    QList<QString> texts;
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar c{char16_t(unit)};
        texts << QString(c) << QStringLiteral("a") + c + QStringLiteral("b")
              << QString::fromUtf8("é") + c + QString::fromUtf8("首")
              << QStringLiteral("abcde") + c + QStringLiteral("fg\r\nhijk")
              << QStringLiteral("abcdefghi") + c + QStringLiteral("jk")
              << QStringLiteral("x") + c + QStringLiteral("abcdefghijklm")
              << QStringLiteral("abcdefgh") + c << QStringLiteral("abcdefghijk") + c + QStringLiteral("lmnopqr")
              << QStringLiteral("abcdefghijklmnopqrstu") + c + QStringLiteral("vwxyz0123456789ABCDEF");
    }
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    texts << QString() << QString(high) + low << QStringLiteral("x") + high + low + QStringLiteral("\r\n")
          << QString(low) + high << QString(high) + QStringLiteral("\n") << QStringLiteral("\r") + low
          << QString(high) + high + low << QString::fromUtf8("首\r页") + high
          << QStringLiteral("abc\ndefgh") + high + low + QStringLiteral("\r") << QStringLiteral("\r\n\r\n\r\n\r\n")
          << QStringLiteral("abcdefgh,ijklmnop") << QStringLiteral("abcdefghijklmno,") << QStringLiteral(",") + high
          << QStringLiteral("abcdefghijklmnop\n") << QStringLiteral("abcdefghijklmnopq");

    TByteWriter out;
    QByteArray expected;
    for (const QString &text : texts) {
        out.Room(2 * TByteWriter::Utf8Room(text) + 1);
        const unsigned marks = (text.contains(u',') ? TextHeldComma : 0u)
                               | (text.contains(u'\r') || text.contains(u'\n') ? TextHeldLineBreak : 0u);
        ASSERT_EQ(out.PutUtf8(text), marks) << text.size();
        out.Put('|');
        ASSERT_EQ(out.PutUtf8OneLine(text), marks) << text.size();
        QString oneLine = text;
        oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
        expected += text.toUtf8() + '|' + oneLine.toUtf8();
    }
    EXPECT_EQ(out.Size(), expected.size());
    const QByteArray written = out.Take();
    ASSERT_EQ(written.size(), expected.size());
    // Compared in pieces, so that a failure names the text.
    qsizetype at = 0;
    for (const QString &text : texts) {
        QString oneLine = text;
        oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
        const QByteArray piece = text.toUtf8() + '|' + oneLine.toUtf8();
        ASSERT_EQ(written.mid(at, piece.size()), piece) << "text of code units "
                                                        << QString::number(text.isEmpty() ? -1 : text.back().unicode(), 16).toStdString();
        at += piece.size();
    }
    EXPECT_TRUE(out.Take().isEmpty()) << "taken once";
}

TEST(ByteWriter, WritesNumbersAsQByteArrayNumberDoes)
{
    const qint64 numbers[] = {0, 1, -1, 9, 10, 99, 100, 2147483647, -2147483648LL, 4294967296LL,
                              5000000000LL, std::numeric_limits<qint64>::max(),
                              std::numeric_limits<qint64>::min()};
    TByteWriter out(1);
    QByteArray expected;
    for (const qint64 n : numbers) {
        out.Room(TByteWriter::DecimalRoom + 1);
        out.PutDecimal(n);
        out.Put(',');
        expected += QByteArray::number(n) + ',';
    }
    EXPECT_EQ(out.Take(), expected);
}

} // namespace
