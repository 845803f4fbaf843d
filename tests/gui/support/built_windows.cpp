#include "gui/support/built_windows.h"

#include <QWidget>

const std::vector<TBuiltWindow> &BuiltWindows()
{
    static const std::vector<TBuiltWindow> windows = {
        // {"site_form", "site-dialog", [](const QString &dir) { ... }},
    };
    return windows;
}
