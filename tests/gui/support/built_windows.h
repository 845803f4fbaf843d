#pragma once

// Every window built so far, by its language-file section, with a factory
// that makes one with sample data. The form-text walk and the screenshot
// program go through this list, so a new window joins both by adding a row
// in built_windows.cpp.

#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class QWidget;

struct TBuiltWindow
{
    const char *section;   // language-file section
    const char *name;      // file-name stem of its screenshot
    // Makes the window, filled with sample data under dataDir (an empty
    // directory the caller owns), not yet shown.
    std::function<std::unique_ptr<QWidget>(const QString &dataDir)> make;
};

const std::vector<TBuiltWindow> &BuiltWindows();

// gtest names a window by its section instead of dumping its bytes.
void PrintTo(const TBuiltWindow &window, std::ostream *os);
