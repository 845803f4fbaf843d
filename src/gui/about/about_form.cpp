/*
 * Builds and shows the modal about dialog. It has a fixed-colour background, the program icon, the
 * version banner in red, and two captioned link labels to shipped documents. An OK button accepts
 * the dialog. The constructor makes every widget and lays them out. Link makes each link label and
 * opens its target when activated. showEvent applies the form texts before each showing. ShowAbout
 * runs the dialog to its end.
 */
#include "about/about_form.h"

#include "common/form_texts_apply.h"
#include "lang/string_table.h"
#include "platform/documentation.h"
#include "platform/version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QColor Background(0xEE, 0xE9, 0xC6);
} // namespace

Taboutform::Taboutform(QWidget *parent)
    : QDialog(parent)
    , m_homeTarget(ShippedDocument(QStringLiteral("README.md")))
    , m_docsTarget(ShippedDocument(QStringLiteral("docs")))
{
    setObjectName(QStringLiteral("aboutform"));
    setWindowTitle(QString::fromUtf8(u8"关于本程序"));
    // Without auto-fill, the Window colour set in the palette below would not be painted behind
    // the widgets.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Background);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    QIcon programIcon = QApplication::windowIcon();
    // When the application has no window icon, a standard style icon is shown instead, so the icon
    // label is never empty.
    if (programIcon.isNull())
        programIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto *title = new QLabel(QString::fromLatin1(VersionBanner), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    QPalette red = title->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    title->setPalette(red);

    auto *homeCaption = new QLabel(QString::fromUtf8(u8"说明文档："), this);
    homeCaption->setObjectName(QStringLiteral("Label3"));
    auto *docsCaption = new QLabel(QString::fromUtf8(u8"更多文档："), this);
    docsCaption->setObjectName(QStringLiteral("Label2"));
    QLabel *home = Link("lblhome", m_homeTarget, QStringLiteral("README.md"));
    QLabel *docs = Link("lbldocs", m_docsTarget, QStringLiteral("docs/"));
    homeCaption->setBuddy(home);
    docsCaption->setBuddy(docs);

    auto *ok = new QPushButton(Str(STR_OK), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *links = new QGridLayout;
    links->addWidget(homeCaption, 0, 0);
    links->addWidget(home, 0, 1);
    links->addWidget(docsCaption, 1, 0);
    links->addWidget(docs, 1, 1);
    links->setColumnStretch(1, 1);
    auto *text = new QVBoxLayout;
    text->addWidget(title);
    text->addLayout(links);
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Fixes the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Focus starts on OK, not on a link label, even though link labels also accept focus.
    ok->setFocus();
}

// A link label: blue, underlined, a hand over it, its target as its hint.
// Without a target it is plain text.
QLabel *Taboutform::Link(const char *name, const QString &target, const QString &text)
{
    auto *label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    // An empty target gives plain text with no link, hint or handler.
    if (target.isEmpty()) {
        label->setText(text);
        return label;
    }
    const QUrl url = QUrl::fromLocalFile(target);
    // The href and the text are both HTML-escaped, so a path holding "&", "<" or a quote cannot
    // break the rich-text markup.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
                       .arg(url.toString().toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Strong focus, together with the keyboard interaction flag, lets the user reach a link with
    // Tab and activate it from the keyboard.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(target);
    label->setAccessibleName(text);
    label->setAccessibleDescription(target);
    // The local-file URL is opened by the desktop's default handler for that file or folder.
    connect(label, &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
    return label;
}

void Taboutform::showEvent(QShowEvent *event)
{
    // Runs on every showing, before the base class shows the dialog.
    ApplyFormTexts(this, QStringLiteral("about_form"));
    QDialog::showEvent(event);
}

void ShowAbout(QWidget *parent)
{
    // The dialog lives on the stack. exec blocks in its own event loop until the dialog is closed,
    // and the dialog is destroyed on return.
    Taboutform form(parent);
    form.exec();
}
