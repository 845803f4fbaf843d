#include "lang/string_table.h"
#include "main_window/main_window.h"
#include "main_window/system_services.h"
#include "platform/version.h"

#include <QApplication>
#include <QCommandLineParser>

// The desktop program: the paths and the language first, then the main
// window. "--site NAME" also opens that site's transfer window (the demo
// uses it to start on its sample site).
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("siteward"));
    QApplication::setApplicationDisplayName(QStringLiteral("siteward"));
    QApplication::setApplicationVersion(QString::fromLatin1(VersionBanner));

    QCommandLineParser args;
    args.addHelpOption();
    args.addVersionOption();
    const QCommandLineOption site(QStringLiteral("site"), QStringLiteral("Open the transfer window of site NAME."),
                                  QStringLiteral("NAME"));
    args.addOption(site);
    args.process(app);

    LoadLanguage();
    TForm1 main(SystemShellServices());
    main.show();
    if (args.isSet(site))
        main.OpenSite(args.value(site));
    return QApplication::exec();
}
