/*
 * Collects the window title, then for each descendant widget its tool and status tips and its
 * texts. Tool buttons of hidden actions are skipped. After that come the texts and tips of visible
 * actions, and finally all empty strings are dropped. HasCjk scans a text for a character in any
 * of several fixed code ranges.
 */
#include "gui/support/visible_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace {

// A tool button of an action the window never shows (one kept hidden).
bool HiddenActionButton(const QWidget *w)
{
    const auto *tool = qobject_cast<const QToolButton *>(w);
    return tool && tool->defaultAction() && !tool->defaultAction()->isVisible();
}

} // namespace

QStringList VisibleTexts(QWidget *window)
{
    // The title is always the first entry, unless it is empty and removed later.
    QStringList texts{window->windowTitle()};
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (HiddenActionButton(w))
            continue;
        texts << w->toolTip() << w->statusTip();
        // Only one of these texts per widget, tried in this order: label, button, group box, then
        // line-edit placeholder.
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->placeholderText();
        // These checks sit outside the chain above, so a widget can add page tabs, combo items and
        // header texts as well as its main text.
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        }
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        }
        // Adds only the horizontal header text of each column, and only when the view has a model.
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            for (int c = 0; c < v->model()->columnCount(); ++c)
                texts << v->model()->headerData(c, Qt::Horizontal).toString();
        }
    }
    for (QAction *a : window->findChildren<QAction *>())
        if (a->isVisible())
            texts << a->text() << a->toolTip() << a->statusTip();
    // Removes only empty strings, so repeated texts stay in the list.
    texts.removeAll(QString());
    return texts;
}

bool HasCjk(const QString &text)
{
    for (const QChar c : text) {
        // Compares single UTF-16 units, so a character outside the Basic Multilingual Plane,
        // stored as a surrogate pair, matches no range. Empty text returns false.
        const ushort u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x3400 && u <= 0x9fff)
            || (u >= 0xac00 && u <= 0xd7af) || (u >= 0xf900 && u <= 0xfaff)
            || (u >= 0xff00 && u <= 0xffef) || (u >= 0x3000 && u <= 0x303f))
            return true;
    }
    return false;
}
