#pragma once

// The documents shipped with the program (the README and the docs folder),
// which the About box opens. An installed program keeps them in
// <prefix>/share/doc/siteward/ or beside the program; a program run from
// the build tree finds them in its source tree.

#include <QString>
#include <QStringList>

// Where the documents are looked for, in order, each ending with "/".
QStringList DocumentationDirs();

// The full path of a shipped document or folder (e.g. "README.md" or
// "docs"); "" when none of the places holds it.
QString ShippedDocument(const QString &name);
