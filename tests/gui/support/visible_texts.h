#pragma once

// Every text a window shows or offers as a hint: titles, captions, page
// tabs, menu and action texts, list headers and items, tool tips. Actions
// kept hidden (and their tool buttons) show nothing.

#include <QStringList>

class QWidget;

QStringList VisibleTexts(QWidget *window);

// True when text holds a Han, kana or hangul character.
bool HasCjk(const QString &text);
