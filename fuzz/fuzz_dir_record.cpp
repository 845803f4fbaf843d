// The ".ldr"/".rdr" directory records. Even first byte: the rest is a
// planted record; when it loads, every node must carry a safe name, and a
// save and a second load must give the same tree. Odd first byte: the rest is
// names separated by NUL (a name ending in "/" is a directory the names after
// it go into, an empty name climbs one level); the names that a listing
// could give become a tree, which is saved and loaded again and must come
// back the same, node for node.

#include "fuzz_support.h"

#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "sync/tree/my_ftp_file_info.h"

#include <memory>

namespace {

TSiteInfo *g_site = nullptr;

QString Describe(const TFileTree &tree)
{
    QString out;
    tree.Walk([&](TTreeNode *node, int level) {
        const TMyFtpFileInfo *info = node->Data();
        out += QStringLiteral("%1:<%2>%3 %4 <%5> <%6>\n")
                   .arg(level).arg(node->Text()).arg(info->IsDirectory ? QStringLiteral("/") : QString())
                   .arg(info->Size).arg(info->DateText, info->RelPath);
    });
    return out;
}

void CheckSafe(const TFileTree &tree)
{
    int nodes = 0;
    tree.Walk([&](TTreeNode *node, int) {
        ++nodes;
        FUZZ_CHECK(node->Data() != nullptr, node->Text());
        FUZZ_CHECK(IsSafeEntryName(node->Text()), node->Text());
        FUZZ_CHECK(node->Text() == node->Data()->FileName, node->Text());
    });
    FUZZ_CHECK(nodes == tree.Count(), QStringLiteral("node count"));
}

void CheckRoundTrip(const TFileTree &tree, int kind)
{
    const QString file = FuzzDirectory() + QStringLiteral("again.rdr");
    FUZZ_CHECK(SaveDirRecord(tree, file, kind, *g_site), file);
    TFileTree loaded;
    FUZZ_CHECK(LoadDirRecord(loaded, file, *g_site), QStringLiteral("a saved record does not load:\n") + Describe(tree));
    const QString before = Describe(tree);
    const QString after = Describe(loaded);
    FUZZ_CHECK(before == after, QStringLiteral("saved:\n") + before + QStringLiteral("loaded:\n") + after);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    g_site = new TSiteInfo;
    g_site->localdir = QStringLiteral("/home/u/site");
    g_site->remotedir = QStringLiteral("/www");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] & 2 ? LocalRecordKind : RemoteRecordKind;
    TFileTree tree;
    if (data[0] & 1) {
        TTreeNode *dir = nullptr;
        QString rel;
        for (const QByteArray &raw : FuzzSplit(data + 1, size - 1, '\0')) {
            QString name = QString::fromUtf8(raw);
            if (name.isEmpty()) {
                if (dir) {
                    dir = dir->Parent();
                    rel = rel.left(rel.lastIndexOf(QLatin1Char('/'), -2) + 1);
                }
                continue;
            }
            const bool isDir = name.endsWith(QLatin1Char('/'));
            if (isDir)
                name.chop(1);
            if (!IsSafeEntryName(name))
                continue;
            if (name.contains(QLatin1Char(',')) && FuzzSkipKnown("record-comma"))
                continue;
            auto info = std::make_unique<TMyFtpFileInfo>();
            info->FileName = name;
            info->IsDirectory = isDir;
            info->Size = isDir ? 0 : raw.size() * 1000;
            info->DateText = QStringLiteral("2026/01/02 03:04");
            info->RelPath = rel;
            info->DirPath = QStringLiteral("/www/") + rel;
            TTreeNode *node = tree.Add(dir, std::move(info));
            if (isDir) {
                dir = node;
                rel += name + QLatin1Char('/');
            }
        }
        tree.Sort();
        CheckRoundTrip(tree, kind);
        return 0;
    }

    const QString file = FuzzWriteFile(QStringLiteral("site.rdr"), data + 1, size - 1);
    if (!LoadDirRecord(tree, file, *g_site)) {
        FUZZ_CHECK(tree.Count() == 0, QStringLiteral("a rejected record left nodes"));
        return 0;
    }
    CheckSafe(tree);
    CheckRoundTrip(tree, kind);
    return 0;
}
