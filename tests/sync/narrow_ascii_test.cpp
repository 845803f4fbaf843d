#include "util/line_text.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

// Every length around the blocks the narrowing works in, with a character
// beyond ASCII at every place or none: the bytes are the text's UTF-8 when
// it is plain, and the answer says whether it was.
TEST(NarrowAscii, WritesThePlainTextsOfEveryLengthAndRefusesTheOthers)
{
    for (qsizetype size = 0; size <= 50; ++size) {
        QString plain(size, Qt::Uninitialized);
        for (qsizetype k = 0; k < size; ++k)
            plain[k] = QChar(char16_t(u'!' + (k * 7) % 94));
        QByteArray out(size + 1, '#');
        EXPECT_TRUE(NarrowAscii(plain, out.data())) << size;
        EXPECT_EQ(out.left(size), plain.toUtf8()) << size;
        EXPECT_EQ(out.at(size), '#') << size; // nothing past the text
        for (qsizetype at = 0; at < size; ++at) {
            for (const char16_t wide : {u'\u0080', u'\u00e9', u'\u0100', u'\u3000'}) {
                QString text = plain;
                text[at] = QChar(wide);
                QByteArray bytes(size + 1, '#');
                EXPECT_FALSE(NarrowAscii(text, bytes.data())) << size << ' ' << at;
                EXPECT_EQ(bytes.at(size), '#') << size << ' ' << at;
            }
        }
    }
    // The control characters and DEL are ASCII too.
    const QString controls = QStringLiteral("\x01\t\r\n\x1f\x7f and more than sixteen units");
    QByteArray out(controls.size(), '#');
    EXPECT_TRUE(NarrowAscii(controls, out.data()));
    EXPECT_EQ(out, controls.toUtf8());
}
