// The language command: list the languages or choose one.

#include "cli_common.h"

#include "lang/string_table.h"

namespace {

// Lists the languages with no argument, or switches to the one named; at most one name is
// accepted.
int RunLanguage(const QStringList &args)
{
    const QString cmd = QStringLiteral("language");
    const TCliArgs opts(args, {}, {});
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    if (opts.Positional().size() > 1)
        return CliUsageError(cmd, QStringLiteral("expects at most one language name"));
    const std::vector<TLangFile> languages = AvailableLanguages();
    if (opts.Positional().isEmpty()) {
        for (const TLangFile &l : languages) {
            // Marked only when both the caption and the file match the current choice, so two
            // files with one caption are not both starred.
            const bool active = l.caption == DefaultLang() && l.path == LangFileName();
            CliOut((active ? QStringLiteral("* ") : QStringLiteral("  ")) + l.caption + QLatin1Char('\t') + l.path);
        }
        return ExitOk;
    }
    const QString wanted = opts.Positional().first();
    for (const TLangFile &l : languages) {
        // Captions match without regard to case; the first match in AvailableLanguages order is
        // chosen.
        if (l.caption.compare(wanted, Qt::CaseInsensitive) == 0) {
            // Returns ExitOk once SwitchLanguage has been called, without checking its result.
            SwitchLanguage(l.path, l.caption);
            return ExitOk;
        }
    }
    // Uses CliError's default code, ExitFailure.
    return CliError(QStringLiteral("no language named '") + wanted + QStringLiteral("' (see 'siteward-cli language')"));
}

// Order 19 puts it last among the site commands (10 to 19) in the command list.
const TCliRegistration languageCommand({
    QStringLiteral("language"), QStringLiteral("[NAME]"),
    QStringLiteral("List the languages (the active one marked \"*\"), or choose one by its name."),
    QStringLiteral("The choice is the program's: messages of the windows and of this command follow it.\n"
                   "Without a language the built-in (Chinese) texts are used."),
    19, RunLanguage});

} // namespace
