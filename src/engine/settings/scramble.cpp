#include "settings/scramble.h"

#include <cstring>

namespace {

// The stored form must come back from the INI file byte for byte, so every
// byte has to be a printable ASCII character that the file format leaves
// alone: no control character, no space (values are trimmed), no quote,
// nothing at or above 0x7F, and none of the characters INI tools treat
// specially (";", "=", "[", "]", "\").
bool IsSafeStoredByte(unsigned char b)
{
    if (b < 0x21 || b > 0x7E)
        return false;
    return std::strchr("\"';=[]\\", b) == nullptr;
}

// The key's nibble sum for position i (0-based). The key is 35 bytes long;
// past its end we keep decorating with the key from its start again.
unsigned char KeyNibble(int i)
{
    const int keyLength = static_cast<int>(std::strlen(ScrambleKey));
    const unsigned char k = static_cast<unsigned char>(ScrambleKey[i % keyLength]);
    return static_cast<unsigned char>(((k & 0x0F) + (k >> 4)) & 0x0F);
}

// The key's nibble sum is the high nibble where it gives a safe byte. Where
// it does not (sums 0, 1, 7, 8..15 give controls, DEL or non-ASCII bytes;
// 2, 3 and 5 give a space, quotes or INI punctuation for some low nibbles),
// we use 4 or 6 instead: those two rows hold only "@", letters and "`".
// The reader ignores high nibbles, so any choice reads back the same.
char StoredByte(unsigned char keyNibble, unsigned char low)
{
    const unsigned char wanted = static_cast<unsigned char>((keyNibble << 4) | low);
    if (IsSafeStoredByte(wanted))
        return static_cast<char>(wanted);
    const unsigned char high = (keyNibble & 1) ? 6 : 4;
    return static_cast<char>((high << 4) | low);
}

} // namespace

QString Scramble(const QString &password)
{
    QByteArray bytes = password.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QByteArray stored;
    stored.reserve(bytes.size() * 2);
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const unsigned char m = KeyNibble(i);
        stored.append(StoredByte(m, c >> 4));
        stored.append(StoredByte(m, c & 0x0F));
    }
    return QString::fromLatin1(stored);
}

QString Unscramble(const QString &stored)
{
    const QByteArray bytes = stored.toUtf8();
    if (bytes.size() % 2 != 0)
        return QString();
    QByteArray plain;
    plain.reserve(bytes.size() / 2);
    for (int i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        plain.append(static_cast<char>(((a & 0x0F) << 4) | (b & 0x0F)));
    }
    return QString::fromUtf8(plain);
}
