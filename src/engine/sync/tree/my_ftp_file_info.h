#pragma once

#include <QString>

// The entry record every node of the local and the server tree carries.
//
// DirPath is the full directory holding the entry, with its trailing "/"
// (local paths use "/" on this platform, like server paths). RelPath is
// DirPath without the tree's base directory. Sizes are kept in 64 bits so
// files beyond 2 GiB compare and record correctly.
struct TMyFtpFileInfo
{
    QString FileName;
    bool IsDirectory = false;
    qint64 Size = 0;
    QString DateText; // local: "yyyy/mm/dd hh:nn" local time; remote: the listing's text
    QString DirPath;
    QString RelPath;
};
