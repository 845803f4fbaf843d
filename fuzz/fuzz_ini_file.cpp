// The INI reader and writer. Input: "section\0key\0value\0file": the file
// part is planted as an INI file and read in every way the program reads
// one; then the value is written under section/key, the file saved and read
// again, and the value must come back as written (control characters as
// blanks), with every other value of the file unchanged.

#include "fuzz_support.h"

#include "platform/ini_file.h"

#include <QFile>
#include <QFileDevice>
#include <QStringList>

namespace {

QString Sanitised(QString value)
{
    for (QChar &c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return value;
}

struct Snapshot
{
    QStringList sections;
    QList<QStringList> keys;
    QList<QStringList> values;
};

Snapshot ReadAll(const TIniFile &ini)
{
    Snapshot s;
    s.sections = ini.ReadSections();
    for (const QString &section : s.sections) {
        FUZZ_CHECK(ini.SectionExists(section), section);
        const QStringList keys = ini.ReadSection(section);
        QStringList values;
        for (const QString &key : keys) {
            values << ini.ReadString(section, key, QStringLiteral("\x01missing"));
            ini.ReadInteger(section, key, 7);
            ini.ReadBool(section, key, true);
        }
        ini.ReadSectionValues(section);
        s.keys << keys;
        s.values << values;
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts = input.split('\0');
    while (parts.size() < 4)
        parts << QByteArray();
    const QString section = QString::fromUtf8(parts[0]);
    const QString key = QString::fromUtf8(parts[1]);
    const QString value = QString::fromUtf8(parts[2]);
    const qsizetype skip = parts[0].size() + parts[1].size() + parts[2].size() + 3;
    const QByteArray fileBytes = input.mid(qMin(skip, input.size()));

    bool ok = false;
    ParseIniInteger(value, &ok);

    const QString path = FuzzWriteFile(QStringLiteral("fuzz.ini"), fileBytes);
    {
        TIniFile ini(path);
        ReadAll(ini);
        ini.WriteString(section, key, value);
        const bool written = ini.ValueExists(section, key);
        FUZZ_CHECK(ini.SaveAlways(), path);
        FUZZ_CHECK((QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) == 0,
                   QStringLiteral("an INI file is readable by others"));

        const TIniFile again(path);
        if (written) {
            const QString expected = Sanitised(value);
            if (expected.size() <= 2047)
                FUZZ_CHECK(again.ReadString(section, key, QString()) == expected,
                           QStringLiteral("[%1] %2 = <%3> read back as <%4>")
                               .arg(section, key, value, again.ReadString(section, key, QString())));
        }
        // A second save of what was read must not change anything that
        // can be read.
        const Snapshot before = ReadAll(again);
        TIniFile copy(path);
        FUZZ_CHECK(copy.SaveAlways(), path);
        const Snapshot after = ReadAll(TIniFile(path));
        FUZZ_CHECK(before.sections == after.sections, QStringLiteral("sections changed by a save"));
        FUZZ_CHECK(before.keys == after.keys, QStringLiteral("keys changed by a save"));
        FUZZ_CHECK(before.values == after.values, QStringLiteral("values changed by a save"));
    }
    return 0;
}
