// Renders every built window with sample data, once in the built-in
// language and once in English, to <outdir>/<window>-<lang>.png.
//
//   siteward-screens OUTDIR [WINDOW...]
//   siteward-screens --write-builtin-lng FILE   (writes lang/chinese.lng)
//
// scripts/screenshots runs it under Xvfb; on the offscreen platform it
// renders the same pictures without a display.

#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "gui/support/builtin_language.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace {

struct Language
{
    const char *tag;
    QLocale locale;
    QString file; // "" for the built-in texts
};

bool Render(const TBuiltWindow &w, const Language &lang, const QString &outDir)
{
    QTemporaryDir home;
    qputenv("SITEWARD_HOME", home.path().toUtf8());
    ResetProgramPaths();
    QDir().mkpath(SiteDir());
    SetLanguageLocale(lang.locale);
    if (!lang.file.isEmpty()) {
        QFile settings(SettingsFile());
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write("[common]\ndefaultlang=English\ndefaultlangfile=" + lang.file.toUtf8() + "\n");
    }
    LoadLanguage();

    QTemporaryDir data;
    std::unique_ptr<QWidget> window = w.make(data.path());
    ApplyFormTexts(window.get(), QString::fromLatin1(w.section));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return false;
    QTest::qWait(50); // let late layout passes settle
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(w.name),
                                                                          QString::fromLatin1(lang.tag)));
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    window->close();
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("siteward"));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: siteward-screens OUTDIR [WINDOW...]\n");
        return 2;
    }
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
    const QString english = QDir(QStringLiteral(SITEWARD_SOURCE_LANG_DIR)).filePath(QStringLiteral("english.lng"));
    const Language languages[] = {
        {"zh", QLocale(QLocale::Chinese, QLocale::China), QString()},
        {"en", QLocale(QLocale::English, QLocale::UnitedStates), english},
    };
    int failed = 0;
    for (const TBuiltWindow &w : BuiltWindows()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(w.name)))
            continue;
        for (const Language &lang : languages)
            failed += Render(w, lang, outDir) ? 0 : 1;
    }
    return failed ? 1 : 0;
}
