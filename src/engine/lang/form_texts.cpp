/*
 * Turns the rows of FormTextRows() into what a window sets. FormTextSections() lists each section
 * once, in first-seen order. FormTextsToApply() picks one section's rows, reads each key from the
 * language file or each message from the string table, and emits one entry per target.
 */
#include "lang/form_texts.h"

#include "platform/ini_file.h"

#include <QStringList>

QStringList FormTextSections()
{
    QStringList sections;
    for (const TFormTextRow &row : FormTextRows()) {
        const QString section = QString::fromLatin1(row.section);
        if (!sections.contains(section))
            sections << section;
    }
    return sections;
}

std::vector<TFormText> FormTextsToApply(const QString &section, const TIniFile *langFile)
{
    const bool countdown = section == QLatin1String(CountdownSection);
    std::vector<TFormText> texts;
    if (!langFile && !countdown)
        return texts; // the window keeps its built-in texts
    // The keys of the file first, then the elements bound to messages.
    for (const bool messages : {false, true}) {
        for (const TFormTextRow &row : FormTextRows()) {
            // The first pass keeps only key rows and the second only message rows; the section
            // matches ignoring case.
            if (messages == (row.key != nullptr)
                || section.compare(QLatin1String(row.section), Qt::CaseInsensitive) != 0)
                continue;
            QString text;
            if (row.key) {
                if (!langFile)
                    continue;
                const QString key = QString::fromLatin1(row.key);
                if (!langFile->ValueExists(section, key))
                    continue; // the element keeps its current text
                text = langFile->ReadString(section, key, QString());
            } else {
                text = Str(row.message);
            }
            // A key bound to three elements yields three entries with the same text.
            for (const TFormTarget &t : row.targets)
                texts.push_back({t.element, t.kind, t.index, text});
        }
    }
    return texts;
}

std::vector<TFormText> FormTextsToApply(const QString &section)
{
    return FormTextsToApply(section, ActiveLanguageFile());
}
