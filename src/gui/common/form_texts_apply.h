#pragma once

// Puts the active language's texts on a window.
//
// The engine decides which texts a window takes (FormTextsToApply); this
// is the widget side: finding each element by its objectName and setting
// the text where that kind of element shows it.

#include "lang/form_texts.h"

#include <QString>
#include <initializer_list>
#include <vector>

class QObject;
class QWidget;

// Sets the window's font to the language's face and size, then the texts
// of its section. Every window calls it when it is shown, and the language
// switch calls it for every open window.
void ApplyFormTexts(QWidget *window, const QString &section);

// Sets the given texts on the elements of window. An element that is not
// found, or whose kind does not fit it, is skipped (and reported by
// MissingFormElements).
void ApplyTexts(QWidget *window, const std::vector<TFormText> &texts);

// The element named by a target of the form-text tables; the window itself
// for "". nullptr when the window has no such element.
QObject *FindFormElement(QWidget *window, const char *element);

// What the texts of a section would set but cannot: "element (kind)" for
// every target whose element is missing from window or cannot take that
// kind of text. Empty when the window fits its table.
QStringList MissingFormElements(QWidget *window, const QString &section);

// The text an element shows where a target of that kind would set it (the
// inverse of applying it); "" when the element cannot show it. A window's
// built-in texts read this way make the language file of the built-in
// language.
QString ReadFormText(QWidget *window, const TFormTarget &target);

// Sets built-in hints (status tip and tool tip) on a window's actions,
// each given by objectName and its UTF-8 text.
struct TBuiltinHint
{
    const char *action;
    const char *text;
};
void SetBuiltinHints(QObject *window, std::initializer_list<TBuiltinHint> hints);

// A window whose title shows data (a path) keeps its design title in this
// property, for ReadFormText.
extern const char *const DesignCaptionProperty;

// A caption whose text is followed by a path the window knows (the tree
// headers of the transfer window) keeps that path in this property.
extern const char *const CaptionPathProperty;
