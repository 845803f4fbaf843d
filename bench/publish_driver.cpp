// publish_driver NAME: the unattended publish of one site, for the
// publishing benchmark while siteward-cli has no publish command.
//
// Loads the site from SITEWARD_HOME, runs the scheduler's unattended flow
// (connect, server tree from the record or a listing, compare, upload) and
// exits when the run asks to close: 0 when every job ended done, 1 when a
// job is left or the session failed, 3 after a time-out.

#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: publish_driver SITE\n");
        return 2;
    }
    TUploadRun run;
    bool failed = false;
    run.Events().OnCloseRequest = [&](TUploadRun *) {
        int left = 0;
        for (int i = 0; i < run.Jobs().Count(); ++i)
            left += run.Jobs().At(i)->State != JobDone;
        if (left)
            std::fprintf(stderr, "publish_driver: %d jobs not done\n", left);
        QCoreApplication::exit(failed || left ? 1 : 0);
    };
    run.Events().OnFileError = [&](TUploadRun *, const QString &file) {
        std::fprintf(stderr, "publish_driver: cannot write %s\n", qPrintable(file));
        failed = true;
    };
    QTimer::singleShot(0, [&] {
        run.LoadSite(QString::fromLocal8Bit(argv[1]));
        run.StartAutoRun(true);
    });
    QTimer::singleShot(900000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
