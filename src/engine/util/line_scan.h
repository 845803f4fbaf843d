#pragma once

// Scans of message and reply texts: every command and reply of a run is
// looked at by them, and nearly all of those are short plain ASCII lines,
// so the common case is decided without a call into the string library.

#include <QStringView>

// Index of the first line feed in text; -1 when it has none.
qsizetype FirstLineFeed(QStringView text);

// text without the white space QStringView::trimmed drops at either end,
// and exactly that: ASCII blanks are stripped in place, the library's
// Unicode rules decide only when a character beyond ASCII is at an end.
inline QStringView TrimmedText(QStringView text)
{
    // TAB, LF, VT, FF, CR and the blank, one bit each.
    const auto asciiSpace = [](char16_t c) { return c <= u' ' && ((0x100003E00ull >> c) & 1) != 0; };
    const char16_t *begin = text.utf16();
    const char16_t *end = begin + text.size();
    while (begin != end && asciiSpace(*begin))
        ++begin;
    while (end != begin && asciiSpace(end[-1]))
        --end;
    // Below U+0085 (the first non-ASCII space) nothing else is white space.
    if (begin != end && (*begin >= 0x85 || end[-1] >= 0x85))
        return QStringView(begin, end).trimmed();
    return QStringView(begin, end);
}
