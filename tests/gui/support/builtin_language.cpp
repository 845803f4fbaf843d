/*
 * Builds the built-in language file as UTF-8 text. It writes the comment and form headers, then
 * every message id with its built-in text. After that, for each form-text section, it writes each
 * key's text. That text comes either from the row itself or from a window freshly built by the
 * matching BuiltWindows factory. Sections that have no built window are skipped and listed in
 * missing.
 */
#include "gui/support/builtin_language.h"

#include "common/form_texts_apply.h"
#include "gui/support/built_windows.h"
#include "lang/form_texts.h"
#include "lang/string_table.h"

#include <QTemporaryDir>
#include <QWidget>

namespace {
// As the settings files write a value: quoted when white space at its ends
// must survive the reading (a caption such as "服务器目录: " before a path).
QByteArray Value(const QString &text)
{
    // Quotes text only when it is non-empty and either has white space at an end or both starts
    // and ends with the same quote character. For example, "Dir: " becomes "\"Dir: \"" and 'x'
    // becomes "\"'x'\"", while an empty text stays empty.
    const bool quote = !text.isEmpty()
                       && (text.trimmed() != text
                           || ((text.front() == u'"' || text.front() == u'\'') && text.size() >= 2
                               && text.back() == text.front()));
    return (quote ? u'"' + text + u'"' : text).toUtf8();
}
} // namespace

QByteArray BuiltinLanguageFile(QStringList *missing)
{
    QByteArray out;
    out += "[comment]\ncaption=" + QStringLiteral("简体中文").toUtf8() + "\n\n";
    out += "[form]\nfont_name=" + QStringLiteral("宋体").toUtf8() + "\nfont_size=9\n\n";
    out += "[strings]\n";
    // Uses one line per id from 0 to STR_COUNT - 1, in id order.
    for (int id = 0; id < STR_COUNT; ++id)
        out += StrKey(StrId(id)).toUtf8() + '=' + Value(BuiltinStr(StrId(id))) + '\n';

    for (const QString &section : FormTextSections()) {
        if (section == QLatin1String(CountdownSection))
            continue; // message texts only, no section of its own
        const TBuiltWindow *built = nullptr;
        // If two rows share a section, the last one wins.
        for (const TBuiltWindow &w : BuiltWindows())
            if (section == QLatin1String(w.section))
                built = &w;
        if (!built) {
            if (missing)
                *missing << section;
            continue;
        }
        // The window is declared after the data directory, so the window is destroyed first and
        // the temporary directory is removed after it.
        QTemporaryDir data;
        std::unique_ptr<QWidget> window = built->make(data.path());
        out += "\n[" + section.toUtf8() + "]\n";
        for (const TFormTextRow &row : FormTextRows()) {
            // Rows without a key and rows of other sections add nothing.
            if (!row.key || section != QLatin1String(row.section))
                continue;
            // A built-in text takes precedence. Otherwise the text is read from the row's first
            // target in the live window.
            const QString text = row.builtin ? QString::fromUtf8(reinterpret_cast<const char *>(row.builtin))
                                             : ReadFormText(window.get(), row.targets.front());
            out += QByteArray(row.key) + '=' + Value(text) + '\n';
        }
    }
    return out;
}
