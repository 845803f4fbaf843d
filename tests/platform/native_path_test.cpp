/*
 * Checks TNativePath and LocalPathExists against Qt's own answers. The bytes and size of one path,
 * or of two parts joined, must equal QFile::encodeName, followed by a NUL, and existence must
 * equal QFileInfo::exists. The cases cover null and empty strings, non-ASCII text, a long string,
 * lone and split surrogates, embedded NULs, symlinks and paths that go through a regular file.
 */
#include "platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace {

// The file is created empty and closes when f goes out of scope; an ASSERT in this void helper
// ends only the helper, but it still records the failure.
void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(NativePath, EncodesAsQFileDoes)
{
    const QString cases[] = {
        QString(), QStringLiteral(""), QStringLiteral("/plain/ascii.htm"),
        QStringLiteral("/caf\u00e9/\u65e5\u672c/\U0001F600.htm"),
        QString(600, u'\u00e9'), // past the room on the stack
        QStringLiteral("/lone") + QChar(0xd800) + QStringLiteral("surrogate"),
    };
    for (const QString &path : cases) {
        const QByteArray expected = QFile::encodeName(path);
        const TNativePath native(path);
        EXPECT_EQ(native.Size(), expected.size()) << path.toStdString();
        EXPECT_EQ(QByteArray(native.CStr(), native.Size()), expected) << path.toStdString();
        // The byte just past Size must be a terminator for every case, including the empty and
        // null strings.
        EXPECT_EQ(native.CStr()[native.Size()], '\0');
    }
}

TEST(NativePath, TwoPartsEncodeAsTheirJoin)
{
    // These are the two halves of one surrogate pair, so one case splits a single character across
    // the two parts; the join must still encode as that whole character.
    const QString high(QChar(0xd83d)), low(QChar(0xde00));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/dir/"), QStringLiteral("name.htm")},
        {QString(), QStringLiteral("/only/second")},
        {QStringLiteral("/only/first"), QString()},
        {QStringLiteral("/caf\u00e9/"), QStringLiteral("ascii.htm")},
        {QStringLiteral("/ascii/"), QStringLiteral("\u65e5\u672c.htm")},
        {QStringLiteral("/split") + high, low + QStringLiteral(".htm")}, // a pair across the join
        {QStringLiteral("/nul/"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
    };
    for (const auto &[first, second] : cases) {
        const QByteArray expected = QFile::encodeName(first + second);
        const TNativePath native(first, second);
        EXPECT_EQ(native.Size(), expected.size());
        EXPECT_EQ(QByteArray(native.CStr(), native.Size()), expected);
        // Truncated is expected exactly when the encoded join holds a NUL byte, as in the case
        // with QChar(0) inside the second part.
        EXPECT_EQ(native.Truncated(), expected.contains('\0'));
    }
}

TEST(NativePath, ExistsAnswersAsQFileInfo)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    Touch(d + "/file.htm");
    Touch(d + QStringLiteral("/caf\u00e9.htm"));
    // Two 200-character directory names give the deep case a long absolute path.
    ASSERT_TRUE(QDir().mkpath(d + "/sub/" + QString(200, u'x') + "/" + QString(200, u'y')));
    Touch(d + "/sub/" + QString(200, u'x') + "/" + QString(200, u'y') + "/deep.htm");
    ASSERT_TRUE(QFile::link(d + "/file.htm", d + "/to-file"));
    ASSERT_TRUE(QFile::link(d + "/missing", d + "/broken"));
    struct Row { QString path; bool exists; };
    const Row rows[] = {
        {d + "/file.htm", true},
        {d + QStringLiteral("/caf\u00e9.htm"), true},
        {d + "/sub", true},
        {d + "/sub/", true},
        {d + "/sub/" + QString(200, u'x') + "/" + QString(200, u'y') + "/deep.htm", true},
        {d + "/to-file", true},
        {d + "/broken", false}, // a link leading nowhere
        {d + "/missing", false},
        {d + "/file.htm/", false},
        {d + "/file.htm/x", false},
        {d + "/file.htm" + QChar(0) + "x", false},
        {QString(), false},
        {QStringLiteral("relative-name-not-there"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(LocalPathExists(row.path), row.exists);
        // Each row is also compared with QFileInfo::exists, so a dangling link, a trailing slash
        // after a file, or an embedded NUL must all answer as Qt does.
        EXPECT_EQ(LocalPathExists(row.path), QFileInfo::exists(row.path));
    }
}

} // namespace
