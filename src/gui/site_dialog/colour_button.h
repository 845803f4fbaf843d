#pragma once

// A colour picker: a button that shows its colour and opens the colour
// dialog. The colour is kept as the site file stores it (0x00BBGGRR), and
// a stored value the dialog cannot show (a system colour) stays as it was
// until the user picks another.

#include <QPushButton>

class TColourButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TColourButton(QWidget *parent = nullptr);

    int Colour() const { return m_colour; }
    void SetColour(int colour);

    static QColor ToQColor(int colour);
    static int FromQColor(const QColor &colour);

private:
    void Pick();
    void Paint();

    int m_colour = 0;
};
