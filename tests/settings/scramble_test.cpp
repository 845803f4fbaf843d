#include "platform/ini_file.h"
#include "settings/scramble.h"
#include "settings_fixture.h"

namespace {

bool SafeInIni(const QString &stored)
{
    for (QChar c : stored) {
        const ushort u = c.unicode();
        if (u < 0x21 || u > 0x7E || QStringLiteral("\"';=[]\\").contains(c))
            return false;
    }
    return true;
}

QString AllBytesPassword(int first, int count)
{
    // Every byte value as a password byte is reached through Latin-1
    // characters, whose UTF-8 form covers 0xC2/0xC3 and 0x80..0xBF too.
    QString p;
    for (int i = 0; i < count; ++i)
        p += QChar(first + i);
    return p;
}

TEST(Scramble, RoundTripsAndStaysPrintable)
{
    const QString cases[] = {
        QString(), "a", "secret", "k7pa03vwe5rn41qhxd8tz62bjcy0mu9lgf4", // 35 bytes, the key itself
        "0123456789012345678901234567890123456789", // past the key's end
        QStringLiteral("口令密码"), "with space and \"quotes\" ;=[]\\", AllBytesPassword(1, 127),
        AllBytesPassword(0x80, 128), QString(200, QLatin1Char('\x10')),
    };
    for (const QString &password : cases) {
        const QString stored = Scramble(password);
        EXPECT_EQ(stored.size(), 2 * password.toUtf8().size()) << password.toStdString();
        EXPECT_TRUE(SafeInIni(stored)) << stored.toStdString();
        EXPECT_EQ(Unscramble(stored), password) << password.toStdString();
    }
}

TEST(Scramble, StoredFormSurvivesTheIniFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.ini");
    const QString password = AllBytesPassword(1, 127) + QStringLiteral("密");
    {
        TIniFile ini(path);
        ini.WriteString("s", "passwd", Scramble(password));
        ASSERT_TRUE(ini.Save());
    }
    EXPECT_EQ(Unscramble(TIniFile(path).ReadString("s", "passwd", "")), password);
}

TEST(Scramble, UsesTheKeyNibbleSumWhereItIsSafe)
{
    // Key byte 3 is 'p' (0x70): nibble sum 7, so 'a' (0x61) is stored as
    // 0x76 0x71. Key byte 1 is 'k' (0x6B): sum 1 would give control bytes,
    // so another high nibble is taken; the low nibbles still carry 'x'.
    const QString stored = Scramble("xxa");
    EXPECT_EQ(stored.mid(4, 2), "vq");
    EXPECT_EQ(stored.at(0).unicode() & 0x0F, 0x7);
    EXPECT_EQ(stored.at(1).unicode() & 0x0F, 0x8);
}

TEST(Unscramble, OddLengthGivesEmptyPassword)
{
    EXPECT_EQ(Unscramble("vqvqvqv"), QString());
    EXPECT_EQ(Unscramble("v"), QString());
}

TEST(Unscramble, HighNibblesAreIgnored)
{
    // Same low nibbles, different high nibbles: the same password.
    EXPECT_EQ(Unscramble("6141"), Unscramble("FaDq"));
    EXPECT_EQ(Unscramble("vq"), "a");
    EXPECT_EQ(Unscramble("FAdQ"), Unscramble("vqTa"));
}

TEST(Scramble, StopsAtNul)
{
    EXPECT_EQ(Scramble(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), Scramble("ab"));
}

} // namespace
