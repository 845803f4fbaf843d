/*
 * Converts colours between their integer values and the text the settings file stores. It uses a
 * table of standard identifiers and a second table of aliases that are only read. ColorToText
 * writes the first identifier that matches a value, or a "$" hexadecimal form when none does.
 * ColorFromText accepts an identifier, an alias or an integer. StandardColors hands the main table
 * to the colour pickers.
 */
#include "settings/colour_names.h"

#include "platform/ini_file.h"

namespace {

// Values are 0x00BBGGRR. The first name of a value is the one written.
const TColorName Colors[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080},     {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},      {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},       {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},     {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
};

// Names that are read but never written: they share a value with a name above.
const TColorName Aliases[] = {
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
};

} // namespace

const TColorName *StandardColors(int *count)
{
    // count may be null when the caller only wants the table.
    if (count)
        *count = static_cast<int>(std::size(Colors));
    return Colors;
}

QString ColorToText(int color)
{
    for (const TColorName &c : Colors) {
        if (c.value == color)
            return QString::fromLatin1(c.name);
    }
    // Example: 0x123456 has no name and becomes "$00123456". The cast to quint32 makes a negative
    // value come out as eight digits rather than with a minus sign.
    return QLatin1Char('$') + QStringLiteral("%1").arg(static_cast<quint32>(color), 8, 16, QLatin1Char('0')).toUpper();
}

int ColorFromText(const QString &text, int def)
{
    const QString t = text.trimmed();
    for (const TColorName &c : Colors) {
        // Identifiers match in any case, so the lower-case "clgray" used as a default elsewhere
        // finds "clGray".
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    }
    for (const TColorName &c : Aliases) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    }
    bool ok = false;
    // Neither table matched, so the text is read as an integer; text that is no integer yields
    // def.
    const int value = ParseIniInteger(t, &ok);
    return ok ? value : def;
}
