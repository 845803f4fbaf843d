#pragma once

// Where the program keeps its state.
//
// A portable install keeps everything beside the program: when the program's
// own directory already holds "siteward.ini", that directory is the program
// directory. Otherwise the state lives in $XDG_DATA_HOME/siteward/ (default
// ~/.local/share/siteward/), created on first use. SITEWARD_HOME overrides
// both; the tests rely on it. The paths are computed once, on first use, and
// every directory ends with "/".

#include <QString>
#include <QStringList>

QString ProgramDir();   // state directory, trailing "/"
QString SettingsFile(); // ProgramDir() + "siteward.ini"
QString LogFile();      // ProgramDir() + "siteward.log"
QString SiteDir();      // ProgramDir() + "site/"
QString LangDir();      // ProgramDir() + "lang/"

// The directory of the running program file, trailing "/".
QString ExecutableDir();

// Directories to search for language files, LangDir() first. When the state
// lives away from the program, the language files shipped beside the program
// (<bindir>/lang/, or <prefix>/share/siteward/lang/ for an installed program)
// are offered too; a program run from the build tree without them falls back
// to the source lang/ folder.
QStringList LanguageDirs();

// Forget the computed paths so the next call computes them again from the
// environment. Only tests that change SITEWARD_HOME need this.
void ResetProgramPaths();
