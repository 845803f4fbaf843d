#pragma once

// The window texts a language file translates, as data.
//
// Every window class reads its captions, hints, menu texts, column titles
// and list items from a section of its own in the language file. A row of
// FormTextRows() binds one key of a section to the elements (by objectName)
// it sets; one key may serve several elements, and a few elements take a
// message of the string table instead of a key. A window applies its texts
// with a loop over FormTextsToApply(): the engine decides which texts, the
// window only knows how to set a caption, a hint, a column title or an item.

#include "lang/string_table.h"

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile;

enum class FormTextKind {
    WindowCaption, // the window's title (element "")
    Caption,       // label, group box, check box, button, radio group, page tab
    MenuCaption,
    MenuHint,
    ActionCaption, // linked menu entries and tool buttons follow the action
    ActionHint,
    Column,        // title of list-view column `index` (from 1)
    Item,          // item `index` (from 1) of a radio group or drop-down list
    ToolHint,      // hint of a tool-bar button
    PathCaption,   // caption: the text followed directly by a path the window knows
};

struct TFormTarget
{
    const char *element; // objectName; "" is the window itself
    FormTextKind kind;
    int index;           // column or item number from 1; 0 otherwise
};

struct TFormTextRow
{
    const char *section; // language-file section of the window
    const char *key;     // language-file key; nullptr when the text is a message
    StrId message;       // the message text when key is nullptr; STR_COUNT otherwise
    std::vector<TFormTarget> targets;
    // The built-in text of a key of our own that no window design holds;
    // nullptr for the original keys, whose built-in text is the design text.
    const char8_t *builtin;
};

// Every row of every window, window by window, each window's rows in the
// order they are applied.
const std::vector<TFormTextRow> &FormTextRows();
// The sections of the windows, in the order of FormTextRows().
QStringList FormTextSections();

// The end-of-run countdown has no section in the language files: its two
// buttons take message texts, with or without a language file. Its rows
// carry this name.
extern const char *const CountdownSection;

struct TFormText
{
    const char *element;
    FormTextKind kind;
    int index;
    QString text;
};

// The texts to set on the window of section, target by target: the keys
// of the file in table order, then the elements bound to messages.
// langFile is the active language file, or nullptr when no language is
// available; then only the countdown's message texts are given. A key the
// file lacks gives nothing, so its elements keep their current text (after
// a language switch, the previous language's).
std::vector<TFormText> FormTextsToApply(const QString &section, const TIniFile *langFile);
// The same for the active language (ActiveLanguageFile()).
std::vector<TFormText> FormTextsToApply(const QString &section);
