/*
 * Builds the site dialog's controls one call at a time. Each maker creates the widget under
 * parent, so Qt's parent ownership frees it with the dialog. It sets the objectName from the
 * Latin-1 name and the text from UTF-8. Labels are linked to their buddy for mnemonic focus,
 * buttons stop grabbing Enter, and lists can be made editable in place.
 */
#include "site_dialog/site_dialog_widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace site_dialog {

QLabel *Label(QWidget *parent, const char *name, const char8_t *text, QWidget *buddy)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QLatin1String(name));
    // A null buddy is allowed and leaves the label without one.
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QLineEdit *Edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *Check(QWidget *parent, const char *name, const char8_t *text)
{
    auto *c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QPushButton *Button(QWidget *parent, const char *name, const char8_t *text)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(name));
    // Enter in a field means OK, not the last button that had the focus.
    b->setAutoDefault(false);
    return b;
}

QGroupBox *Group(QWidget *parent, const char *name, const char8_t *text)
{
    auto *g = new QGroupBox(QString::fromUtf8(text), parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

QListWidget *List(QWidget *parent, const char *name, bool editable)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    // Only editable lists allow several selected rows and in-place editing; the others keep the
    // view's default selection and edit triggers.
    if (editable) {
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::SelectedClicked);
    }
    return l;
}

} // namespace site_dialog
