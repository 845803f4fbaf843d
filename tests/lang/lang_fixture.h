#pragma once

#include "lang/string_table.h"
#include "platform/program_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A program directory of its own for every test, and the built-in texts
// back in place before and after it.
class LangTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("SITEWARD_HOME", m_home.path().toUtf8());
        ResetProgramPaths();
        ASSERT_TRUE(QDir().mkpath(LangDir()));
        // A Chinese system: without a chosen language the built-in texts.
        SetLanguageLocale(QLocale(QLocale::Chinese, QLocale::China));
        LoadLanguage();
    }

    void TearDown() override
    {
        // A chosen file that is gone resets the font, then back to no choice.
        Choose(LangDir() + "gone.lng", "");
        LoadLanguage();
        QFile::remove(SettingsFile());
        SetLanguageLocale(QLocale(QLocale::Chinese, QLocale::China));
        LoadLanguage();
        ResetProgramPaths();
    }

    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Chooses a language in the settings file, as the language menu leaves it.
    void Choose(const QString &path, const QString &caption)
    {
        WriteFile(SettingsFile(), "[common]\ndefaultlang=" + caption.toUtf8() + "\ndefaultlangfile="
                                      + path.toUtf8() + "\n");
    }

    static QString ShippedEnglish() { return QStringLiteral(SITEWARD_SOURCE_LANG_DIR "/english.lng"); }

    QTemporaryDir m_home;
};
