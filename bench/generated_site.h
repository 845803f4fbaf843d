#pragma once

// The generated site the scale benchmarks work on: a fixed shape of
// directories and files (no randomness, so runs compare), written to disk,
// and the LIST replies a server holding it would give.

#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class TFileTree;
class TSiteInfo;

struct TSiteShape
{
    std::vector<std::string> dirs;  // relative paths with trailing "/"
    std::vector<int> dirParent;     // index into dirs, -1 for a root directory
    std::vector<std::string> files; // relative paths
    std::vector<int> fileDir;       // index into dirs
    std::vector<qint64> fileSize;
};

// Directories up to three deep: a fiftieth of them at the root, half of the
// rest under those and half one level further; files round-robin over the
// directories, names mixed in case so the case-blind order matters.
TSiteShape MakeShape(int fileCount, int dirCount);

// Writes the shape under root (ends with "/"); exits on a write error.
void WriteSite(const TSiteShape &s, const std::string &root);

// The LIST reply vsftpd would give for each directory ("" is the base), one
// file in changedEvery with another size so a compare has work to do (0:
// none). lineCount receives the number of lines.
QHash<QString, QStringList> MakeListings(const TSiteShape &s, qint64 &lineCount, int changedEvery = 100);

// The server tree of those listings, built breadth-first as the lister
// walks a server, and sorted.
void BuildServerTree(TFileTree &tree, const TSiteInfo &site, const QHash<QString, QStringList> &listings);
