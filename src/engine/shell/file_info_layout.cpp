/*
 * Sizes the file-information popup from its labels' right edges and places it at a fixed offset
 * from the mouse.
 */
#include "shell/file_info_layout.h"

namespace {
constexpr int StartWidth = 10;
constexpr int Margin = 10;
constexpr int MouseOffset = 10;
} // namespace

int FileInfoWidth(const std::vector<TLabelExtent> &labels)
{
    int width = StartWidth;
    for (const TLabelExtent &label : labels) {
        // Example: labels at 8+40 and 8+120 give 58, then 138.
        if (label.Left + label.Width + Margin > width)
            width = label.Left + label.Width + Margin;
    }
    return width;
}

QPoint FileInfoPosition(QPoint mouse)
{
    return mouse + QPoint(MouseOffset, MouseOffset);
}
