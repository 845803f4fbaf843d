#include "lang/string_table.h"
#include "platform/program_paths.h"

#include <QApplication>
#include <QMessageBox>

// The main window lands in a later step; until then the program applies
// the language as the windows will and says where to publish from.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("siteward"));
    LoadLanguage();
    QMessageBox::information(nullptr, QStringLiteral("siteward"),
                             QStringLiteral("The main window is not built yet; use siteward-cli."));
    return 0;
}
