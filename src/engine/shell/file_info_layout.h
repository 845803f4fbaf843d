#pragma once

// The file-information popup's geometry. The popup grows to fit its value
// labels: it starts 10 pixels wide and widens to each label's right edge
// plus a 10-pixel margin, taking the labels in a fixed order (path, name,
// size, date). It appears just below and right of the mouse.

#include <QPoint>
#include <vector>

struct TLabelExtent {
    int Left;
    int Width;
};

// The popup's width for its value labels, in the order path, name, size,
// date.
int FileInfoWidth(const std::vector<TLabelExtent> &labels);

// Where the popup's top-left corner goes for a mouse point (screen
// coordinates).
QPoint FileInfoPosition(QPoint mouse);
