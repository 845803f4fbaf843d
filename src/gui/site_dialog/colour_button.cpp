/*
 * A push button that paints its stored colour as a bordered swatch icon and opens the colour
 * dialog when clicked, keeping the value in the 0x00BBGGRR layout.
 */
#include "site_dialog/colour_button.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

TColourButton::TColourButton(QWidget *parent)
    : QPushButton(parent)
{
    // Not auto-default, so Enter in the site dialog does not open the colour picker.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TColourButton::Pick);
    Paint();
}

void TColourButton::SetColour(int colour)
{
    m_colour = colour;
    Paint();
}

QColor TColourButton::ToQColor(int colour)
{
    // The low byte is red, then green, then blue: 0x0000FF gives pure red. Bits above the blue
    // byte are ignored for display.
    return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

int TColourButton::FromQColor(const QColor &colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void TColourButton::Pick()
{
    const QColor chosen = QColorDialog::getColor(ToQColor(m_colour), this);
    // A cancelled dialog returns an invalid colour, which leaves the stored value as it was.
    if (chosen.isValid())
        SetColour(FromQColor(chosen));
}

void TColourButton::Paint()
{
    QPixmap swatch(32, 12);
    swatch.fill(ToQColor(m_colour));
    QPainter(&swatch).drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}
