/*
 * Holds the process-wide message texts and language choice in one state created on first use.
 * LoadLanguage() reads the choice from the settings file, or guesses one on first start, then
 * LoadTextsFrom() fills every slot from the file's [strings] section, falling back per key to the
 * built-in text. SwitchLanguage() saves a new choice and reloads. The loaded file stays open for
 * window sections, but it is handed out only while its path still names a file.
 */
#include "lang/string_table.h"

#include "lang/builtin_strings.h"
#include "platform/ini_file.h"
#include "platform/program_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <memory>
#include <optional>

namespace {

const QString CommonSection = QStringLiteral("common");
const QString DefaultFontName = QStringLiteral("宋体");
constexpr int DefaultFontSize = 9;

struct LanguageState
{
    // Indexed by StrId and filled with the built-in texts on construction, so Str() works before
    // LoadLanguage() runs.
    QString texts[STR_COUNT];
    QString langFileName;
    QString defaultLang;
    QString fontName = DefaultFontName;
    int fontSize = DefaultFontSize;
    std::optional<QLocale> locale; // set by tests; the system's otherwise
    std::unique_ptr<TIniFile> langFile; // the active file, for window texts

    LanguageState() { UseBuiltinTexts(); }

    void UseBuiltinTexts()
    {
        for (int i = 0; i < STR_COUNT; ++i)
            texts[i] = BuiltinStr(static_cast<StrId>(i));
    }
};

LanguageState &State()
{
    static LanguageState state;
    return state;
}

// Steps 2 to 5 of loading: the texts of the file at path, or the built-in
// ones when no file is chosen.
void LoadTextsFrom(const QString &path)
{
    LanguageState &s = State();
    // The old file is dropped first, so an empty path leaves no file behind and
    // ActiveLanguageFile() then returns nullptr.
    s.langFile.reset();
    if (path.isEmpty()) {
        s.UseBuiltinTexts();
        return;
    }
    auto file = std::make_unique<TIniFile>(path);
    s.fontName = file->ReadString(QStringLiteral("form"), QStringLiteral("font_name"), DefaultFontName);
    s.fontSize = file->ReadInteger(QStringLiteral("form"), QStringLiteral("font_size"), DefaultFontSize);
    const QString strings = QStringLiteral("strings");
    for (int i = 0; i < STR_COUNT; ++i) {
        const auto id = static_cast<StrId>(i);
        // A key the file lacks gets the built-in text, not the previous language's, since every
        // slot is rewritten.
        s.texts[i] = file->ReadString(strings, StrKey(id), BuiltinStr(id));
    }
    s.langFile = std::move(file);
}

} // namespace

const QString &Str(StrId id)
{
    static const QString none;
    // An id outside 0..STR_COUNT-1 gets a shared empty string, so the returned reference stays
    // valid.
    if (id < 0 || id >= STR_COUNT)
        return none;
    return State().texts[id];
}

QString StrKey(StrId id)
{
    if (id < 0 || id >= STR_COUNT)
        return QString();
    return QString::fromLatin1(BuiltinStrings[id].key);
}

QString BuiltinStr(StrId id)
{
    if (id < 0 || id >= STR_COUNT)
        return QString();
    return QString::fromUtf8(BuiltinStrings[id].text);
}

QString StrFormat(const QString &pattern, std::initializer_list<QString> args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A "%" as the last character has no conversion after it and is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar conversion = pattern[i + 1];
        if (conversion == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if ((conversion == QLatin1Char('d') || conversion == QLatin1Char('s')) && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

const QString &LangFileName() { return State().langFileName; }
const QString &DefaultLang() { return State().defaultLang; }
const QString &FormFontName() { return State().fontName; }
int FormFontSize() { return State().fontSize; }

void LoadLanguage()
{
    LanguageState &s = State();
    const TIniFile settings(SettingsFile());
    s.langFileName = settings.ReadString(CommonSection, QStringLiteral("defaultlangfile"), QString());
    s.defaultLang = settings.ReadString(CommonSection, QStringLiteral("defaultlang"), QString());
    if (s.langFileName.isEmpty()) {
        // First start: the user has not chosen yet. The settings stay as
        // they are, so a later change of the system locale is followed too.
        s.langFileName = FirstStartLanguageFile(LanguageLocale());
        if (!s.langFileName.isEmpty())
            s.defaultLang = LanguageName(s.langFileName);
    }
    LoadTextsFrom(s.langFileName);
}

QLocale LanguageLocale()
{
    const LanguageState &s = State();
    if (s.locale)
        return *s.locale;
    // The language the user reads (LANGUAGE, LC_MESSAGES), not the one
    // numbers are written in.
    const QStringList ui = QLocale::system().uiLanguages();
    // The first of the user interface languages decides, e.g. "de-DE" before "en-US"; an empty
    // list falls back to the system locale.
    return ui.isEmpty() ? QLocale::system() : QLocale(ui.first());
}

void SetLanguageLocale(const QLocale &locale)
{
    State().locale = locale;
}

QString FirstStartLanguageFile(const QLocale &locale)
{
    // Any Chinese locale, whatever its script or territory, keeps the built-in texts.
    if (locale.language() == QLocale::Chinese)
        return QString(); // the built-in texts are Chinese
    const QString english = QStringLiteral("english.lng");
    for (const QString &dir : LanguageDirs()) {
        const QString path = dir + english;
        // The first directory whose english.lng exists and carries a caption wins; directory and
        // name are joined without adding a separator.
        if (QFileInfo(path).isFile() && !LanguageName(path).isEmpty())
            return path;
    }
    return QString();
}

const TIniFile *ActiveLanguageFile()
{
    const LanguageState &s = State();
    // A file that was loaded but has since disappeared counts as no language.
    return s.langFile && LanguageAvailable() ? s.langFile.get() : nullptr;
}

bool LanguageAvailable()
{
    const QString &path = State().langFileName;
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString LanguageName(const QString &path)
{
    return TIniFile(path).ReadString(QStringLiteral("comment"), QStringLiteral("caption"), QString());
}

QString LangText(const QString &section, const QString &key, const QString &def)
{
    const LanguageState &s = State();
    if (!s.langFile || !LanguageAvailable())
        return def;
    return s.langFile->ReadString(section, key, def);
}

std::vector<TLangFile> AvailableLanguages()
{
    std::vector<TLangFile> languages;
    QSet<QString> seen;
    for (const QString &dir : LanguageDirs()) {
        const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.lng")}, QDir::Files,
                                                            QDir::Name);
        for (const QFileInfo &info : files) {
            if (seen.contains(info.fileName()))
                continue;
            const QString path = dir + info.fileName();
            const QString caption = LanguageName(path);
            if (caption.isEmpty())
                continue;
            // A name is marked seen only once it has a caption, so a captionless english.lng in
            // the first directory does not hide a captioned one in a later directory.
            seen.insert(info.fileName());
            languages.push_back({path, caption});
        }
    }
    return languages;
}

bool SwitchLanguage(const QString &path, const QString &caption)
{
    LanguageState &s = State();
    s.langFileName = path;
    TIniFile settings(SettingsFile());
    settings.WriteString(CommonSection, QStringLiteral("defaultlang"), caption);
    settings.WriteString(CommonSection, QStringLiteral("defaultlangfile"), path);
    // The choice is written before the comparison below, so it is saved even when nothing is
    // reloaded.
    settings.SaveAlways();
    // The same language from another file (the program was moved since it
    // was chosen) is loaded too, or its texts would stay the built-in ones.
    const bool sameFile = s.langFile && s.langFile->FileName() == path;
    // Example: choosing the active caption again from the loaded path returns false; the same
    // caption from a moved copy reloads and returns true.
    if (s.defaultLang == caption && sameFile)
        return false;
    s.defaultLang = caption;
    LoadTextsFrom(path);
    return true;
}
