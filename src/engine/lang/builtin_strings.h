/*
 * Declares the built-in table: a key and UTF-8 text per string id.
 */
#pragma once

#include "lang/string_table.h"

struct TBuiltinString
{
    const char *key;
    const char8_t *text; // UTF-8
};

extern const TBuiltinString BuiltinStrings[STR_COUNT];
