/*
 * Builds and lays out the file-information popup. The constructor creates four caption labels and
 * four value labels once, and the value labels get their own coloured background. Fill sets the
 * values, and ShowInfo also moves the popup with FileInfoPosition and shows it. Arrange is the
 * only layout routine. It runs after new values, new language texts, a font change and on each
 * show, so the popup's size always follows the texts it currently holds.
 */
#include "file_info/show_file_info.h"

#include "common/form_texts_apply.h"
#include "shell/file_info_layout.h"

#include <QEvent>
#include <QLabel>

namespace {

// Colours of the popup and its value labels.
const QColor Background(0xED, 0xEB, 0xA0);
const QColor ValueBackground(0x40, 0x80, 0x80);
constexpr int Margin = 4;
constexpr int Gap = 2;

// Makes one value label. The Window colour of its palette is painted only because auto-fill is on,
// and the 2-pixel side margins keep the text clear of the coloured edges.
QLabel *ValueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    label->setContentsMargins(2, 0, 2, 0);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, ValueBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

// The tool-tip, frameless and no-focus flags, together with WA_ShowWithoutActivating and NoFocus
// below, let the popup appear over the tree without taking keyboard focus from it.
Tshowfileinfo::Tshowfileinfo(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_name(ValueLabel(this, "lfilename"))
    , m_size(ValueLabel(this, "lfilelen"))
    , m_date(ValueLabel(this, "lfiledate"))
    , m_path(ValueLabel(this, "lpath"))
{
    setObjectName(QStringLiteral("showfileinfo"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Background);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    // Captions are made in the same row order that Arrange uses for the values (name, size, date,
    // path), and are named Label1 to Label4.
    const char8_t *captions[] = {u8"文件名称", u8"文件长度", u8"创建日期", u8"文件路径"};
    for (int i = 0; i < 4; ++i) {
        m_captions[i] = new QLabel(QString::fromUtf8(captions[i]), this);
        m_captions[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    }
    // This is only a starting size; Arrange at once replaces it with the size the labels need.
    resize(206, 73);
    Arrange();
}

void Tshowfileinfo::Fill(const QString &name, qint64 size, const QString &date, const QString &path)
{
    m_name->setText(name);
    // The size shows as a bare number without grouping, so 1536 shows as "1536".
    m_size->setText(QString::number(size));
    m_date->setText(date);
    m_path->setText(path);
    Arrange();
}

void Tshowfileinfo::ShowInfo(const QString &name, qint64 size, const QString &date,
                             const QString &path, QPoint mouse)
{
    Fill(name, size, date, path);
    // The popup is moved before show() so it never appears at its old place first.
    move(FileInfoPosition(mouse));
    show();
    raise();
}

void Tshowfileinfo::ApplyLanguage()
{
    ApplyFormTexts(this, QStringLiteral("fileinfo_form"));
    Arrange();
}

void Tshowfileinfo::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change alters the natural size of every label, so the layout is worked out again.
    if (event->type() == QEvent::FontChange)
        Arrange();
}

void Tshowfileinfo::showEvent(QShowEvent *event)
{
    Arrange(); // captions may have changed since the last fill
    QWidget::showEvent(event);
}

// Captions in a column on the left, each value beside its caption at its
// natural width; the popup then takes the width its values need.
void Tshowfileinfo::Arrange()
{
    // Every label is first shrunk to its natural size, so that rows and the caption column fit the
    // widest caption and the tallest label.
    QLabel *values[] = {m_name, m_size, m_date, m_path};
    int captionWidth = 0;
    int rowHeight = 0;
    for (int i = 0; i < 4; ++i) {
        m_captions[i]->adjustSize();
        values[i]->adjustSize();
        captionWidth = std::max(captionWidth, m_captions[i]->width());
        rowHeight = std::max({rowHeight, m_captions[i]->height(), values[i]->height()});
    }
    // Values start two margins right of the caption column. With a widest caption of 60 pixels
    // this gives 4 + 60 + 8 = 72.
    const int valueLeft = Margin + captionWidth + 2 * Margin;
    for (int i = 0; i < 4; ++i) {
        // With a row height of 16, the rows start at 4, 22, 40 and 58.
        const int top = Margin + i * (rowHeight + Gap);
        // Each caption is centred vertically in its row, while the value label takes the full row
        // height so its background fills the row.
        m_captions[i]->move(Margin, top + (rowHeight - m_captions[i]->height()) / 2);
        values[i]->setGeometry(valueLeft, top, values[i]->width(), rowHeight);
    }
    // The width rule takes the values in the order path, name, size, date.
    const std::vector<TLabelExtent> extents = {
        {m_path->x(), m_path->width()},
        {m_name->x(), m_name->width()},
        {m_size->x(), m_size->width()},
        {m_date->x(), m_date->width()},
    };
    // The height covers four rows, three gaps and two margins; with rows of 16 that is 8 + 64 + 6
    // = 78.
    resize(FileInfoWidth(extents), 2 * Margin + 4 * rowHeight + 3 * Gap);
}
