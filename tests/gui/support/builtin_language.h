#pragma once

// The language file of the built-in (Chinese) texts, made from the program
// itself: every message's built-in text and every window key's text as the
// window shows it before any language is applied. Shipped as
// lang/chinese.lng, so that a user who chose another language can choose
// the built-in one again from the language menu.

#include <QByteArray>
#include <QStringList>

// Makes every built window under the built-in texts (the caller has no
// language chosen). missing gets the sections no built window covers.
QByteArray BuiltinLanguageFile(QStringList *missing = nullptr);
