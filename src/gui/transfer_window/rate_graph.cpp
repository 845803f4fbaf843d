/*
 * Draws the tool bar's scrolling rate chart into a QImage: ClearRate fills it, then each DrawRate
 * shifts every row one pixel left and paints the newest sample as a bar rising from the bottom.
 */
#include "transfer_window/rate_graph.h"

#include <QtMath>

#include <algorithm>
#include <cstring>

QColor SiteColor(int bbggrr)
{
    return QColor(bbggrr & 0xff, (bbggrr >> 8) & 0xff, (bbggrr >> 16) & 0xff);
}

void ClearRate(QImage &image, const QColor &back)
{
    image.fill(back);
}

void DrawRate(QImage &image, double kbPerSecond, int fullspeed, const QColor &back, const QColor &front)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 2 || h < 1)
        return;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // Columns 1 .. W-1 move to 0 .. W-2.
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The bytewise move needs 32-bit pixels, which the conversion above ensures. Column W-1
        // keeps whatever it held before.
        std::memmove(line, line + 1, size_t(w - 1) * sizeof(QRgb));
    }
    const int column = w - 2;
    // Whole pixels per kB/s: with h 22 and fullspeed 10, perKb is 2, so 3.4 kB/s gives round(6.8)
    // = 7, which paints rows 15 to 21.
    const int perKb = fullspeed > 0 ? h / fullspeed : 0;
    const int bar = std::clamp(int(qRound(double(perKb) * std::max(0.0, kbPerSecond))), 0, h);
    const QRgb backRgb = back.rgb();
    const QRgb frontRgb = front.rgb();
    for (int y = 0; y < h; ++y)
        image.setPixel(column, y, y >= h - bar ? frontRgb : backRgb);
}
