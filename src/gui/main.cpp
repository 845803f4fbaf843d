#include <QApplication>
#include <QMessageBox>

// The windows are built on top of the engine; until the main window lands
// this entry point only proves the GUI target links.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, QStringLiteral("siteward"),
                             QStringLiteral("The windows are not built yet; use siteward-cli."));
    return 0;
}
