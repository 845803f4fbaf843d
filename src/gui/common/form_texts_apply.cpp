/*
 * Matches the language tables' texts to a window's elements by objectName and routes each by its
 * kind to the Qt setter that shows it; ReadFormText goes the other way with the same routing. The
 * helpers SetCaption, SetColumn, SetItem and SetHint return false when the element's type cannot
 * show that kind of text. MissingFormElements uses that result to probe a window against its
 * table. Tab pages are captioned through the tab widget that owns them, and menus through their
 * menuAction. Column and item indices are 1-based in the tables and 0-based in the helpers.
 */
#include "common/form_texts_apply.h"

#include "common/radio_group.h"
#include "lang/string_table.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

// Read from the caption element; its string is appended after the language text of a PathCaption
// target.
const char *const CaptionPathProperty = "captionPath";
// When this property is valid on the window, ReadFormText returns it instead of the window's
// current title.
const char *const DesignCaptionProperty = "designCaption";

namespace {

// A page of a QTabWidget sits in the tab widget's private stack.
QTabWidget *TabOwning(QWidget *page)
{
    QWidget *stack = page->parentWidget();
    if (!qobject_cast<QStackedWidget *>(stack))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    // indexOf confirms the page really is one of this widget's tabs, not some other widget that
    // happens to sit in a stacked widget inside it.
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// A menu's text and tips live on its menuAction, so menus and actions are treated alike; any other
// object gives nullptr.
QAction *ActionOf(QObject *o)
{
    if (auto *a = qobject_cast<QAction *>(o))
        return a;
    if (auto *m = qobject_cast<QMenu *>(o))
        return m->menuAction();
    return nullptr;
}

bool SetCaption(QObject *o, const QString &text)
{
    // The tab check comes first because a tab page may itself be a label or group box, yet its
    // caption is the tab's text.
    if (auto *w = qobject_cast<QWidget *>(o)) {
        if (QTabWidget *tabs = TabOwning(w)) {
            tabs->setTabText(tabs->indexOf(w), text);
            return true;
        }
    }
    if (auto *l = qobject_cast<QLabel *>(o)) {
        l->setText(text);
        return true;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(o)) {
        b->setText(text);
        return true;
    }
    if (auto *g = qobject_cast<QGroupBox *>(o)) {
        g->setTitle(text);
        return true;
    }
    // QMenu is a QWidget but matches none of the widget cases above, so a menu reaches this point
    // and takes the text through its menuAction.
    if (QAction *a = ActionOf(o)) {
        a->setText(text);
        return true;
    }
    return false;
}

// column is already 0-based. QTreeWidget keeps its header text on the header item rather than in
// the model, so it is handled before the generic view path. For other views the result of
// setHeaderData is returned, so a model that refuses header edits counts as not fitting.
bool SetColumn(QObject *o, int column, const QString &text)
{
    if (auto *tree = qobject_cast<QTreeWidget *>(o)) {
        if (column >= tree->columnCount())
            return false;
        tree->headerItem()->setText(column, text);
        return true;
    }
    auto *view = qobject_cast<QAbstractItemView *>(o);
    if (!view || !view->model() || column >= view->model()->columnCount())
        return false;
    return view->model()->setHeaderData(column, Qt::Horizontal, text);
}

// item is already 0-based; combo boxes and TRadioGroup are the only element types with items, and
// anything else returns false.
bool SetItem(QObject *o, int item, const QString &text)
{
    if (auto *combo = qobject_cast<QComboBox *>(o)) {
        if (item >= combo->count())
            return false;
        combo->setItemText(item, text);
        return true;
    }
    if (auto *group = qobject_cast<TRadioGroup *>(o)) {
        if (item >= group->Count())
            return false;
        group->Button(item)->setText(text);
        return true;
    }
    return false;
}

// The status tip and the tool tip get the same text: on the action for actions and menus,
// otherwise on any widget.
bool SetHint(QObject *o, const QString &text)
{
    if (QAction *a = ActionOf(o)) {
        a->setStatusTip(text);
        a->setToolTip(text);
        return true;
    }
    if (auto *w = qobject_cast<QWidget *>(o)) {
        w->setToolTip(text);
        w->setStatusTip(text);
        return true;
    }
    return false;
}

// Sets one text; false when the element cannot show that kind of text.
bool SetText(QWidget *window, QObject *o, const TFormText &t)
{
    switch (t.kind) {
    // WindowCaption ignores o and always sets the window's own title.
    case FormTextKind::WindowCaption:
        window->setWindowTitle(t.text);
        return true;
    case FormTextKind::Caption:
        return SetCaption(o, t.text);
    case FormTextKind::MenuCaption:
    case FormTextKind::ActionCaption:
        if (QAction *a = ActionOf(o)) {
            a->setText(t.text);
            return true;
        }
        return false;
    case FormTextKind::MenuHint:
    case FormTextKind::ActionHint:
    case FormTextKind::ToolHint:
        return SetHint(o, t.text);
    // Table indices are 1-based, so index 1 addresses column 0.
    case FormTextKind::Column:
        return SetColumn(o, t.index - 1, t.text);
    case FormTextKind::Item:
        return SetItem(o, t.index - 1, t.text);
    case FormTextKind::PathCaption:
        // Example: text "Local: " with the property "/home/x" sets the caption "Local: /home/x".
        return SetCaption(o, t.text + o->property(CaptionPathProperty).toString());
    }
    return false;
}

// Used only to build the entries of the MissingFormElements report.
QString KindName(FormTextKind kind)
{
    switch (kind) {
    case FormTextKind::WindowCaption: return QStringLiteral("window caption");
    case FormTextKind::Caption: return QStringLiteral("caption");
    case FormTextKind::MenuCaption: return QStringLiteral("menu caption");
    case FormTextKind::MenuHint: return QStringLiteral("menu hint");
    case FormTextKind::ActionCaption: return QStringLiteral("action caption");
    case FormTextKind::ActionHint: return QStringLiteral("action hint");
    case FormTextKind::Column: return QStringLiteral("column");
    case FormTextKind::Item: return QStringLiteral("item");
    case FormTextKind::ToolHint: return QStringLiteral("tool hint");
    case FormTextKind::PathCaption: return QStringLiteral("path caption");
    }
    return QString();
}

// Follows SetCaption's order of checks, so the text read back is the one a Caption target would
// set.
QString CaptionOf(QObject *o)
{
    if (auto *w = qobject_cast<QWidget *>(o)) {
        if (QTabWidget *tabs = TabOwning(w))
            return tabs->tabText(tabs->indexOf(w));
    }
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (QAction *a = ActionOf(o))
        return a->text();
    return QString();
}

} // namespace

QString ReadFormText(QWidget *window, const TFormTarget &t)
{
    QObject *o = FindFormElement(window, t.element);
    if (!o)
        return QString();
    switch (t.kind) {
    case FormTextKind::WindowCaption: {
        // A title that shows data is not the design text, so the stored design caption wins
        // whenever the property exists.
        const QVariant design = window->property(DesignCaptionProperty);
        return design.isValid() ? design.toString() : window->windowTitle();
    }
    case FormTextKind::Caption:
    // PathCaption reads the whole caption as shown, including any path appended to it.
    case FormTextKind::PathCaption:
        return CaptionOf(o);
    case FormTextKind::MenuCaption:
    case FormTextKind::ActionCaption:
        if (QAction *a = ActionOf(o))
            return a->text();
        return QString();
    case FormTextKind::MenuHint:
    case FormTextKind::ActionHint:
    case FormTextKind::ToolHint:
        if (QAction *a = ActionOf(o)) {
            if (!a->statusTip().isEmpty())
                return a->statusTip();
            // An action without a tip of its own shows its text as one.
            const QString plain = QString(a->text()).remove(QLatin1Char('&'));
            // Qt's default toolTip is the action's text with the mnemonic ampersands removed. A
            // tool tip equal to that text therefore means no tip was set: "&Open" gives "Open",
            // and a toolTip of "Open" reads back as "".
            return a->toolTip() == plain ? QString() : a->toolTip();
        }
        if (auto *w = qobject_cast<QWidget *>(o))
            return w->toolTip();
        return QString();
    case FormTextKind::Column: {
        // Same 1-based to 0-based shift as in SetText.
        const int column = t.index - 1;
        if (auto *tree = qobject_cast<QTreeWidget *>(o))
            return column < tree->columnCount() ? tree->headerItem()->text(column) : QString();
        auto *view = qobject_cast<QAbstractItemView *>(o);
        if (!view || !view->model() || column >= view->model()->columnCount())
            return QString();
        return view->model()->headerData(column, Qt::Horizontal).toString();
    }
    case FormTextKind::Item: {
        const int item = t.index - 1;
        if (auto *combo = qobject_cast<QComboBox *>(o))
            return item < combo->count() ? combo->itemText(item) : QString();
        if (auto *group = qobject_cast<TRadioGroup *>(o))
            return item < group->Count() ? group->Button(item)->text() : QString();
        return QString();
    }
    }
    return QString();
}

void SetBuiltinHints(QObject *window, std::initializer_list<TBuiltinHint> hints)
{
    for (const TBuiltinHint &h : hints) {
        // An action not found by that name is skipped without notice.
        if (auto *a = window->findChild<QAction *>(QLatin1String(h.action))) {
            a->setStatusTip(QString::fromUtf8(h.text));
            a->setToolTip(QString::fromUtf8(h.text));
        }
    }
}

QObject *FindFormElement(QWidget *window, const char *element)
{
    if (!element || !*element)
        return window;
    // findChild searches all descendants of the window, not only its direct children.
    return window->findChild<QObject *>(QString::fromLatin1(element));
}

void ApplyTexts(QWidget *window, const std::vector<TFormText> &texts)
{
    for (const TFormText &t : texts) {
        // Elements that are absent are skipped, and the false result of SetText for an unfitting
        // kind is ignored.
        if (QObject *o = FindFormElement(window, t.element))
            SetText(window, o, t);
    }
}

void ApplyFormTexts(QWidget *window, const QString &section)
{
    // Starts from the window's current font so that only the family and point size change; other
    // attributes such as weight are kept.
    QFont font = window->font();
    font.setFamily(FormFontName());
    font.setPointSize(FormFontSize());
    window->setFont(font);
    ApplyTexts(window, FormTextsToApply(section));
}

QStringList MissingFormElements(QWidget *window, const QString &section)
{
    QStringList missing;
    for (const TFormTextRow &row : FormTextRows()) {
        // Section names are compared without regard to case, and every row of a matching section
        // is checked.
        if (section.compare(QLatin1String(row.section), Qt::CaseInsensitive) != 0)
            continue;
        for (const TFormTarget &t : row.targets) {
            QObject *o = FindFormElement(window, t.element);
            // Probe with the element's own kind of text, then put nothing
            // back: the caller throws the window away or applies texts anew.
            const TFormText probe{t.element, t.kind, t.index, QStringLiteral("probe")};
            // A missing element and an element of the wrong type land in the same report. Example:
            // element "eremote", kind Item, index 2 is listed as "eremote (item 2)"; a target with
            // index 0 gets no number.
            if (!o || !SetText(window, o, probe))
                missing << QStringLiteral("%1 (%2%3)")
                               .arg(QString::fromLatin1(t.element), KindName(t.kind),
                                    t.index ? QStringLiteral(" %1").arg(t.index) : QString());
        }
    }
    return missing;
}
