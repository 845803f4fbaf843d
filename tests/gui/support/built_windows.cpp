#include "gui/support/built_windows.h"

#include "finished/finished_form.h"
#include "schedule/schedule_form.h"

#include "platform/program_paths.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QWidget>

const std::vector<TBuiltWindow> &BuiltWindows()
{
    static const std::vector<TBuiltWindow> windows = {
        {"schedule_form", "schedule-dialog",
         [](const QString &) -> std::unique_ptr<QWidget> {
             // Three sites, two of them armed, in the program's site folder.
             QDir().mkpath(SiteDir());
             const char *files[][2] = {{"blog", "autoupload=1\nbegintime=07:05\n"},
                                       {"docs", "autoupload=0\nbegintime=00:00\n"},
                                       {"shop", "autoupload=1\nbegintime=23:30\ncompare=0\n"}};
             for (const auto &f : files) {
                 QFile file(SiteDir() + QLatin1String(f[0]) + QStringLiteral(".ini"));
                 if (file.open(QIODevice::WriteOnly))
                     file.write(QByteArray("[options]\n") + f[1]);
             }
             auto form = std::make_unique<TScheduleForm>(QStringList({"blog", "docs", "shop"}), [](QString *) {
                 return QStringList({QStringLiteral("Mobile broadband"), QStringLiteral("Office VPN")});
             });
             form->Fill();
             form->findChild<QListWidget *>(QStringLiteral("sites"))->setCurrentRow(0);
             return form;
         }},
        {"finished_form", "end-of-run-countdown",
         [](const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<TFinishedForm>(TFinishedForm::ShutDown, TFinishedForm::Actions{});
         }},
    };
    return windows;
}

void PrintTo(const TBuiltWindow &window, std::ostream *os) { *os << window.section; }
