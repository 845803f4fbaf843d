#pragma once

// The transfer-rate graph of the tool bar: a strip chart that scrolls one
// column to the left per rate tick. Drawn into an image so it can be checked
// pixel by pixel without a window.

#include <QColor>
#include <QImage>

// A site colour as stored (0x00BBGGRR) as a QColor.
QColor SiteColor(int bbggrr);

// Fills the whole image with the background colour.
void ClearRate(QImage &image, const QColor &back);

// Scrolls the image one pixel to the left, then draws the new value in
// column W-2: background from the top, and from the bottom a bar of
// round((H div fullspeed) * kbPerSecond) pixels, at most H, in front.
// A full scale above the height (or not positive) draws no bar.
void DrawRate(QImage &image, double kbPerSecond, int fullspeed, const QColor &back, const QColor &front);
