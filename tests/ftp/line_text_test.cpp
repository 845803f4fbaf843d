// The control connection's line text helpers: the same bytes and text as the
// plain Qt calls, and never a write into a buffer someone else holds.

#include "util/line_text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

TEST(LineText, AppendUtf8GivesTheBytesOfToUtf8)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("STOR /www/index.html\r\n"),
        QString::fromUtf8("STOR /www/caf\xc3\xa9.html\r\n"),
        QString::fromUtf8("MKD \xe2\x82\xac\r\n"),
        QString::fromUtf8("STOR \xf0\x9f\x98\x80"),         // a surrogate pair
        QString(1, QChar(0xd800)) + QStringLiteral("x"),   // a lone surrogate
        QString(3, QChar(0)),
        QString(1, QChar(0x7f)) + QString(1, QChar(0x80)),
    };
    for (const QString &text : texts) {
        QByteArray out = "before ";
        AppendUtf8(out, text);
        EXPECT_EQ(out, "before " + text.toUtf8()) << text.toStdString();
    }
}

TEST(LineText, SetLineWithCrLfLeavesOtherHoldersAlone)
{
    QString target = QString::fromLatin1("a longer line than the next one\r\n");
    const QString held = target; // shares target's buffer
    SetLineWithCrLf(target, u"PASV");
    EXPECT_EQ(target, QStringLiteral("PASV\r\n"));
    EXPECT_EQ(held, QStringLiteral("a longer line than the next one\r\n"));

    // Its own buffer, large enough: written in place.
    const QChar *buffer = target.constData();
    SetLineWithCrLf(target, u"TYPE");
    EXPECT_EQ(target, QStringLiteral("TYPE\r\n"));
    EXPECT_EQ(target.constData(), buffer);

    // Too small, or no buffer at all: a new one.
    SetLineWithCrLf(target, QStringView(QStringLiteral("STOR /a/path/longer/than/before.html")));
    EXPECT_EQ(target, QStringLiteral("STOR /a/path/longer/than/before.html\r\n"));
    QString empty;
    SetLineWithCrLf(empty, QStringView());
    EXPECT_EQ(empty, QStringLiteral("\r\n"));
}

TEST(LineText, SetFromUtf8GivesTheTextOfFromUtf8)
{
    const QByteArray inputs[] = {
        "",
        "226 Transfer complete.",
        "257 \"/caf\xc3\xa9\"",
        "\xef\xbb\xbf" "220 ready",          // a byte order mark first
        "220 \xef\xbb\xbf" "ready",          // and later
        "257 \"/b\xc3\" ok",                 // a broken sequence
        "250 \xe2\x82",                     // unfinished at the end
        "250 \xf0\x9f\x98\x80 \xff\xfe",      // four bytes, and bytes never valid
        QByteArray("550 a\0b", 7),
    };
    QString target = QString::fromLatin1("an earlier, longer line than most of these");
    for (const QByteArray &bytes : inputs) {
        const QString held = target;
        SetFromUtf8(target, bytes);
        EXPECT_EQ(target, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
        SetFromUtf8(target, bytes); // now in its own buffer
        EXPECT_EQ(target, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
        EXPECT_NE(held.constData(), target.constData());
    }
}

} // namespace
