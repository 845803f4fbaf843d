#include "gui/support/built_windows.h"

#include "finished/finished_form.h"

#include <QWidget>

const std::vector<TBuiltWindow> &BuiltWindows()
{
    static const std::vector<TBuiltWindow> windows = {
        {"finished_form", "end-of-run-countdown",
         [](const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<TFinishedForm>(TFinishedForm::ShutDown, TFinishedForm::Actions{});
         }},
    };
    return windows;
}

void PrintTo(const TBuiltWindow &window, std::ostream *os) { *os << window.section; }
