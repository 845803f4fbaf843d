/*
 * Shows a report file as a list under a tool bar with three exclusive filter buttons, a clear
 * button and a refresh button, plus a label below for lines the reader skipped. Load() passes
 * ReportFile and FilterMode to TReportViewModel and shows its skipped-lines text. SetFilter and
 * refresh both call Load; ClearReport deletes the file after a confirmation. FitColumns runs at
 * construction and again on every show, after the form texts may have changed the column titles.
 * ShowReport sets the file and caption, loads once and runs the form modally.
 */
#include "report_viewer/report_form.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "lang/string_table.h"
#include "report_viewer/report_view_model.h"
#include "sync/report/report_reader.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Section is the form-text section applied on show; TagProperty is the dynamic property that holds
// each filter button's mode.
const char *const Section = "report_form";
const char *const TagProperty = "tag";

// The design widths of the first five columns; the last fills the rest.
constexpr int ColumnWidths[] = {80, 130, 130, 150, 150};

} // namespace

Treportform::Treportform(QWidget *parent)
    : QDialog(parent)
    , m_filters(new QButtonGroup(this))
    , m_list(new QTreeView(this))
    , m_skipped(new QLabel(this))
    , m_model(new TReportViewModel(this))
{
    setObjectName(QStringLiteral("reportform"));
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(460, 224);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setIconSize(QSize(16, 16));
    QStyle *style = QApplication::style();
    // The tag is the filter a button chooses; image 1 is the success
    // picture, image 0 the failure one.
    const struct {
        const char *name;
        const char8_t *hint;
        // The tag is also the button's id in the group, so idClicked delivers the filter mode
        // directly to SetFilter.
        int tag;
        int image;
    } filters[] = {
        {"tbnok", u8"显示处理成功信息", ReportShowSuccesses, 1},
        {"tbnerr", u8"显示处理失败信息", ReportShowFailures, 0},
        {"tbnall", u8"显示全部信息", ReportShowAll, 2},
    };
    for (int i = 0; i < 3; ++i) {
        QToolButton *b = AddTool(filters[i].name, QString::fromUtf8(filters[i].hint),
                                 TReportViewModel::Image(filters[i].image));
        b->setCheckable(true);
        b->setProperty(TagProperty, filters[i].tag);
        // Registering with id = tag is what lets m_filters->button(mode) find a button by filter
        // mode.
        m_filters->addButton(b, filters[i].tag);
        tools->addWidget(b);
    }
    m_filters->setExclusive(true);
    // setChecked does not emit idClicked, so checking the all button here triggers no load; the
    // caller loads explicitly.
    m_filters->button(ReportShowAll)->setChecked(true);
    connect(m_filters, &QButtonGroup::idClicked, this, [this](int id) { SetFilter(id); });
    tools->addSeparator();
    // The clear and refresh buttons are not checkable and are kept out of the filter group, so
    // they never change the filter.
    QToolButton *clear = AddTool("tbnclear", QString::fromUtf8(u8"清除报告"),
                                 style->standardIcon(QStyle::SP_TrashIcon));
    connect(clear, &QToolButton::clicked, this, [this] { ClearReport(); });
    tools->addWidget(clear);
    QToolButton *refresh = AddTool("tbnrefresh", QString::fromUtf8(u8"刷新报告"),
                                   style->standardIcon(QStyle::SP_BrowserReload));
    connect(refresh, &QToolButton::clicked, this, [this] { Load(); });
    tools->addWidget(refresh);

    m_list->setObjectName(QStringLiteral("lv"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true); // a long report: only visible rows are measured
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAllColumnsShowFocus(true);
    const char8_t *columns[] = {u8"执行操作", u8"开始时间", u8"结束时间",
                                u8"本地信息", u8"服务器信息", u8"响应信息"};
    // Headers are set on the model, not on the view, so FitColumns and showEvent can read them
    // back through headerData.
    for (int c = 0; c < ReportFieldCount; ++c)
        m_model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(columns[c]));
    m_list->header()->setStretchLastSection(true);
    // This first fit uses the built-in titles; showEvent fits again once the translated titles are
    // applied.
    FitColumns();

    m_skipped->setObjectName(QStringLiteral("lblskipped"));
    m_skipped->setWordWrap(true);
    m_skipped->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_skipped);
    m_skipped->setContentsMargins(6, 3, 6, 3);
    m_list->setFocus();
}

Treportform::~Treportform() = default;

// The button is parented to the dialog but not placed; the caller adds it to the tool bar. Tab
// focus only, so a mouse click does not take focus away from the list.
QToolButton *Treportform::AddTool(const char *name, const QString &hint, const QIcon &icon)
{
    auto *b = new QToolButton(this);
    b->setObjectName(QLatin1String(name));
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The design widths, widened where the font needs more room for a time or
// a column title.
void Treportform::FitColumns()
{
    QHeaderView *header = m_list->header();
    const QFontMetrics cells(m_list->font());
    const QFontMetrics titles(header->font());
    // The sample string of eights stands in for the widest date and time, plus 16 pixels of
    // padding. For example, if it measures 124 pixels, the start and end columns become max(130,
    // 140) = 140.
    const int timeWidth = cells.horizontalAdvance(QStringLiteral("8888/88/88 88:88:88")) + 16;
    // Only the first five columns are sized; the last one stretches to fill the remaining width.
    for (int c = 0; c < 5; ++c) {
        int width = ColumnWidths[c];
        if (c == ReportFieldStart || c == ReportFieldEnd)
            width = std::max(width, timeWidth);
        const QString title = m_model->headerData(c, Qt::Horizontal).toString();
        // A title wider than the design width widens its column: a title measuring 90 plus 16
        // padding turns the first column's 80 into 106.
        width = std::max(width, titles.horizontalAdvance(title) + 16);
        header->resizeSection(c, width);
    }
}

void Treportform::Load()
{
    // Each call rereads the whole file, so a report that is still being written shows its new
    // lines.
    m_model->Load(ReportFile, FilterMode);
    const QString skipped = SkippedLinesText(m_model->Contents().SkippedLines);
    m_skipped->setText(skipped);
    // The label appears only when the reader skipped at least one line, so a clean report takes no
    // space for it.
    m_skipped->setVisible(!skipped.isEmpty());
}

void Treportform::SetFilter(int mode)
{
    // The check is set here too, so a call from code moves the checked button just like a click
    // does.
    if (QAbstractButton *b = m_filters->button(mode))
        b->setChecked(true);
    // The current mode returns without reloading; the refresh button is the way to reread under
    // the same filter.
    if (mode == FilterMode)
        return;
    FilterMode = mode;
    Load();
}

void Treportform::ClearReport()
{
    // Nothing is touched unless the user confirms. The file is removed only when a name is set,
    // and the list is emptied whether or not the removal worked.
    if (!ConfirmOkCancel(this, Str(STR_CLEARLOG)))
        return;
    if (!ReportFile.isEmpty())
        QFile::remove(ReportFile);
    m_model->Clear();
    m_skipped->clear();
    m_skipped->hide();
}

void Treportform::showEvent(QShowEvent *event)
{
    // Accessible names are copied from the tooltips after the form texts are applied, so they
    // follow tooltips that the section may have translated.
    ApplyFormTexts(this, QString::fromLatin1(Section));
    // The tool buttons show pictures only; their hints name them.
    for (QToolButton *b : findChildren<QToolButton *>())
        if (!b->toolTip().isEmpty())
            b->setAccessibleName(b->toolTip());
    m_list->setAccessibleName(windowTitle()); // the list has no label of its own
    FitColumns();
    QDialog::showEvent(event);
}

void ShowReport(QWidget *parent, const QString &file, const QString &caption)
{
    // The form lives on the stack, so it is destroyed when exec() returns. Load runs before exec
    // so the first paint already has the rows.
    Treportform form(parent);
    form.setWindowTitle(caption);
    form.ReportFile = file;
    form.Load();
    form.exec();
}
