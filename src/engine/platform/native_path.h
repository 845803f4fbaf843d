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
    explicit TNativePath(QStringView path) : TNativePath(path, QStringView()) {}
    // The two texts joined: a folder (with its "/") and a name.
    TNativePath(QStringView first, QStringView second);

    const char *CStr() const { return bytes_.constData(); }
    qsizetype Size() const { return size_; }
    // True when a NUL inside the path would cut it short for the system.
    bool Truncated() const;

private:
    QVarLengthArray<char, 512> bytes_;
    qsizetype size_ = 0;
};

// What QFileInfo::exists(path) tells (the entry, or what a link leads to,
// is there), without its file engine for an absolute path.
bool LocalPathExists(const QString &path);
