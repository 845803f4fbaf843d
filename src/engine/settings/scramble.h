#pragma once

// Stored passwords are scrambled, not encrypted: the form only hides a
// password from a casual reader of the file. Each password byte (UTF-8)
// becomes two printable ASCII bytes whose low nibbles carry the byte; the
// reader ignores the high nibbles.

#include <QString>

inline constexpr const char *ScrambleKey = "k7pa03vwe5rn41qhxd8tz62bjcy0mu9lgf4";

// The stored form, two ASCII characters per UTF-8 byte of password.
QString Scramble(const QString &password);
// The password back; an odd-length stored form yields "".
QString Unscramble(const QString &stored);
