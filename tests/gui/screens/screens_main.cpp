// Renders every built window with sample data, once in the built-in
// language and once in English, to <outdir>/<window>-<lang>.png, and a
// transfer window in the middle of an upload to a pyftpdlib server on
// 127.0.0.1 (transfer-window-run-<lang>.png).
//
//   siteward-screens OUTDIR [WINDOW...]
//   siteward-screens --write-builtin-lng FILE   (writes lang/chinese.lng)
//
// scripts/screenshots runs it under Xvfb; on the offscreen platform it
// renders the same pictures without a display.

#include "common/form_texts_apply.h"
#include "ftp/tm_ftp.h"
#include "gui/support/built_windows.h"
#include "gui/support/builtin_language.h"
#include "gui/support/sample_site.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/real_ftp_server.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"
#include "transfer_window/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// The tag goes into each picture's file name, and the locale is set before the texts load.
struct Language
{
    const char *tag;
    QLocale locale;
    QString file; // "" for the built-in texts
};

// A throw-away home in that language; false when its settings cannot be made.
bool UseLanguage(const QTemporaryDir &home, const Language &lang)
{
    // The new home must be in the environment before ResetProgramPaths, so that SiteDir and
    // SettingsFile resolve inside it.
    qputenv("SITEWARD_HOME", home.path().toUtf8());
    ResetProgramPaths();
    QDir().mkpath(SiteDir());
    SetLanguageLocale(lang.locale);
    // Only a language with its own file needs a settings file naming it; the built-in texts need
    // none.
    if (!lang.file.isEmpty()) {
        QFile settings(SettingsFile());
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write("[common]\ndefaultlang=English\ndefaultlangfile=" + lang.file.toUtf8() + "\n");
    }
    // Texts load last, after the locale and the settings are in place.
    LoadLanguage();
    return true;
}

bool SavePicture(QWidget *window, const QString &outDir, const char *name, const Language &lang)
{
    // The picture goes to <outDir>/<name>-<tag>.png.
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(name),
                                                                          QString::fromLatin1(lang.tag)));
    const bool saved = window->grab().save(path);
    // Each picture prints one line, "wrote" or "FAILED", with its path.
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

bool Render(const TBuiltWindow &w, const Language &lang, const QString &outDir)
{
    // Both temporary folders are declared before the window, so they are removed only after the
    // window is destroyed.
    QTemporaryDir home;
    if (!UseLanguage(home, lang))
        return false;

    QTemporaryDir data;
    std::unique_ptr<QWidget> window = w.make(data.path());
    // Applies the loaded texts for the window's own section before it is shown.
    ApplyFormTexts(window.get(), QString::fromLatin1(w.section));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return false;
    QTest::qWait(50); // let late layout passes settle
    const bool saved = SavePicture(window.get(), outDir, w.name, lang);
    window->close();
    return saved;
}

// A transfer window connected to a real server, caught while it uploads a
// big file: the message pane with the session, the queue with done and
// waiting rows, both trees and the status bar as a user sees them.
bool RenderRun(const Language &lang, const QString &outDir)
{
    const char *name = "transfer-window-run";
    // When the server cannot run, the reason is printed and true is returned, so a missing server
    // does not count as a failure.
    if (const QString why = RealFtpServer::WhyCannotRun(FtpServerKind::Pyftpdlib); !why.isEmpty()) {
        std::printf("skipped %s: %s\n", name, qPrintable(why));
        return true;
    }
    QTemporaryDir home;
    if (!UseLanguage(home, lang))
        return false;
    RealFtpServer server(FtpServerKind::Pyftpdlib);
    if (!server.ok()) {
        std::printf("FAILED %s: %s\n", name, qPrintable(server.error()));
        return false;
    }
    QTemporaryDir data;
    const QString web = data.path() + QStringLiteral("/web/");
    // Each && stops at the first sample that cannot be written.
    bool written = WriteSample(web + QStringLiteral("index.htm"), "<html><body>Welcome</body></html>\n")
                   && WriteSample(web + QStringLiteral("about.htm"), "<html><body>About us</body></html>\n")
                   && WriteSample(web + QStringLiteral("news.htm"), "<html><body>News</body></html>\n")
                   && WriteSample(web + QStringLiteral("css/site.css"), "body { margin: 0 }\n")
                   && WriteSample(web + QStringLiteral("js/menu.js"), "function menu() {}\n");
    for (const char *picture : {"img/logo.png", "img/banner.jpg", "img/photo1.jpg", "img/photo2.jpg"})
        written = written && WriteSample(web + QString::fromLatin1(picture), QByteArray(40000, 'p'));
    // A 64 MiB file keeps the upload running long enough to be caught in the middle.
    written = written && WriteSample(web + QStringLiteral("media/tour.mp4"), QByteArray(64 * 1024 * 1024, 'v'));
    if (!written)
        return false;

    TSiteInfo site;
    site.name = QStringLiteral("example.org");
    site.host = server.host();
    site.port = server.port();
    site.user = RealFtpServer::User();
    site.passwd = RealFtpServer::Password();
    site.savepasswd = true;
    site.localdir = web;
    site.remotedir = server.homePath();
    site.passive = true;
    site.tls = 0;
    site.disablecommand = true;
    site.successjob = false;
    site.autoclose = site.autohangup = site.autoshutdown = false;
    site.neverdel = false;
    // Both the common settings and the site are saved, because the window is opened by the site's
    // name.
    if (!site.SaveCommon() || !site.Save())
        return false;

    Ttransform window(site.name, {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    TUploadRun &run = window.Run();
    // Returns false for a missing or disabled action. Otherwise it triggers the action and waits
    // up to 20 s for the run to stop being busy.
    const auto trigger = [&](const char *action) {
        QAction *a = window.findChild<QAction *>(QLatin1String(action));
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return QTest::qWaitFor([&] { return !run.Busy(); }, 20000);
    };
    // The steps are: wait for idle, connect, wait until logged in, idle and with upload enabled,
    // then compare for upload. Each step runs only if the one before it succeeded.
    bool ready = QTest::qWaitFor([&] { return !run.Busy(); }, 20000) && trigger("actconnect")
                 && QTest::qWaitFor([&] { return run.Ftp().LoggedIn() && run.Mode() == ModeIdle && window.Buttons().Upload; },
                                    20000)
                 && trigger("actcompareup");
    if (!ready) {
        std::printf("FAILED %s: no session with the server\n", name);
        return false;
    }
    bool saved = false, caught = false;
    TJobListEvents watch;
    // Called on every change to the job list. It acts once, on the first change where tour.mp4 is
    // the current job with a percent above 0.
    watch.Changed = [&](TJobList &, int, int, unsigned) {
        TUploadJob *job = run.CurrentJob();
        if (caught || !job || job->Caption != QLatin1String("tour.mp4") || job->Percent <= 0)
            return;
        caught = true;
        // Outside the list's event, once the views have taken the change.
        QTimer::singleShot(0, &window, [&] { saved = SavePicture(&window, outDir, name, lang); });
    };
    // The token keeps the handler registered. Clearing it after the upload stops calls into a
    // handler that captures this function's locals.
    TListenerToken token = run.Jobs().Listen(std::move(watch));
    if (!trigger("actupload"))
        return false;
    // The whole upload has up to 60 s to finish.
    const bool ended = QTest::qWaitFor([&] { return !run.Uploading(); }, 60000);
    token = {};
    if (!ended || !caught)
        std::printf("FAILED %s: %s\n", name, ended ? "the upload ended before the picture" : "the upload did not end");
    // Ended here, so that closing does not ask about a live session.
    if (QAction *disconnect = window.findChild<QAction *>(QStringLiteral("actdisconnect")); disconnect && disconnect->isEnabled()) {
        disconnect->trigger();
        if (!QTest::qWaitFor([&] { return window.Buttons().Connect; }, 10000))
            std::printf("%s: the session did not end in time\n", name);
    }
    window.close();
    // Success needs both a saved picture and a finished upload.
    return saved && ended;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("siteward"));
    const QStringList args = QApplication::arguments().mid(1);
    // Without arguments the usage is printed and the exit code is 2.
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: siteward-screens OUTDIR [WINDOW...]\n");
        return 2;
    }
    // This mode builds a throw-away home with the Chinese locale and no settings file, loads the
    // built-in texts and writes them as a language file. It then lists the sections that have no
    // window.
    if (args.first() == QLatin1String("--write-builtin-lng") && args.size() == 2) {
        QTemporaryDir home;
        qputenv("SITEWARD_HOME", home.path().toUtf8());
        ResetProgramPaths();
        QDir().mkpath(SiteDir());
        SetLanguageLocale(QLocale(QLocale::Chinese, QLocale::China));
        LoadLanguage();
        QStringList missing;
        const QByteArray text = BuiltinLanguageFile(&missing);
        QFile file(args[1]);
        // Failing to open the file or a short write exits with 1.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return 1;
        if (!missing.isEmpty())
            std::printf("no window yet for: %s\n", qPrintable(missing.join(u' ')));
        std::printf("wrote %s\n", qPrintable(args[1]));
        return 0;
    }
    const QString outDir = args.first();
    QDir().mkpath(outDir);
    const QStringList only = args.mid(1);
    // The English file is taken from the source tree's language folder, which is fixed when the
    // program is built.
    const QString english = QDir(QStringLiteral(SITEWARD_SOURCE_LANG_DIR)).filePath(QStringLiteral("english.lng"));
    const Language languages[] = {
        {"zh", QLocale(QLocale::Chinese, QLocale::China), QString()},
        {"en", QLocale(QLocale::English, QLocale::UnitedStates), english},
    };
    int failed = 0;
    // Names after OUTDIR limit which windows are drawn; with none, every built window is drawn in
    // both languages.
    for (const TBuiltWindow &w : BuiltWindows()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(w.name)))
            continue;
        for (const Language &lang : languages)
            failed += Render(w, lang, outDir) ? 0 : 1;
    }
    // The live upload picture is drawn only when no names are given or when it is named.
    if (only.isEmpty() || only.contains(QStringLiteral("transfer-window-run")))
        for (const Language &lang : languages)
            failed += RenderRun(lang, outDir) ? 0 : 1;
    // Exits with 1 if any picture failed.
    return failed ? 1 : 0;
}
