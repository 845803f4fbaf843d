#pragma once

// Paths as the system calls take them, for the calls made for every file
// of a run: encoded as QFile::encodeName encodes them, but on the stack
// for the usual lengths, so that one look at a file does not cost a heap
// copy of its name.

#include <QString>
#include <QVarLengthArray>

class TNativePath
{
public:
    explicit TNativePath(const QString &path);
    const char *CStr() const { return bytes_.constData(); }

private:
    QVarLengthArray<char, 512> bytes_;
};

// What QFileInfo::exists(path) tells (the entry, or what a link leads to,
// is there), without its file engine for an absolute path.
bool LocalPathExists(const QString &path);
