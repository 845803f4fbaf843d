#pragma once

// Colours are stored by their standard identifier ("clGray") when they have
// one, otherwise as "$" and eight hexadecimal digits of the 0x00BBGGRR value.

#include <QString>

QString ColorToText(int color);
// An identifier (any case) or an integer ("$"/"0x" hexadecimal or decimal);
// anything else yields def.
int ColorFromText(const QString &text, int def);

// The identifiers the colour pickers offer, with their values.
struct TColorName
{
    const char *name;
    int value;
};
const TColorName *StandardColors(int *count);
