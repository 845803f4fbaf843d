#pragma once

// Small makers for the site dialog's controls: each gets its objectName
// (the key of the language tables and of the tests) and its built-in text.

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace site_dialog {

QLabel *Label(QWidget *parent, const char *name, const char8_t *text, QWidget *buddy);
QLineEdit *Edit(QWidget *parent, const char *name);
QCheckBox *Check(QWidget *parent, const char *name, const char8_t *text);
QPushButton *Button(QWidget *parent, const char *name, const char8_t *text);
QGroupBox *Group(QWidget *parent, const char *name, const char8_t *text);
// A list of one-line entries; editable ones are edited in place.
QListWidget *List(QWidget *parent, const char *name, bool editable);

} // namespace site_dialog
