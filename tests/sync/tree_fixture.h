#pragma once

// Small builders shared by the tree, record and compare tests.

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/tree/file_tree.h"
#include "sync/models/node_icons.h"
#include "support/qt_printers.h"
#include "sync/jobs/job.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct TEntryDef
{
    TEntryDef(const char *p, qint64 s = 0, const char *d = "")
        : path(QString::fromUtf8(p)), size(s), date(QString::fromUtf8(d))
    {
    }
    QString path; // relative, "/" separated; a directory ends with "/"
    qint64 size = 0;
    QString date;
};

// Adds the entries (parents listed before their children) below base and
// sorts the tree. Directory entries get size 0 and no date unless given.
inline void BuildTree(TFileTree &tree, const QString &base, const std::vector<TEntryDef> &entries,
                      TEntryOrigin origin = TEntryOrigin::Own)
{
    for (const TEntryDef &e : entries) {
        QString path = e.path;
        const bool dir = path.endsWith(QLatin1Char('/'));
        if (dir)
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString rel = slash < 0 ? QString() : path.left(slash + 1);
        const QString name = path.mid(slash + 1);
        TTreeNode *parent = nullptr;
        for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            parent = tree.FindChildExact(parent, part);
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = name;
        info->IsDirectory = dir;
        info->Size = e.size;
        info->DateText = e.date;
        info->DirPath = base + rel;
        info->RelPath = rel;
        tree.Add(parent, std::move(info), origin);
    }
    tree.Sort();
}

// Calls fn with the top of every subtree about to leave tree (nullptr when
// the tree is cleared), as the run forwards removals to its upload list.
inline TListenerToken OnTreeRemoving(TFileTree &tree, std::function<void(TTreeNode *)> fn)
{
    TFileTreeEvents events;
    events.AboutToRemove = [fn](TFileTree &t, TTreeNode *parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            fn(parent ? parent->Child(row) : t.Root(row));
    };
    events.AboutToReset = [fn](TFileTree &) { fn(nullptr); };
    return tree.Listen(std::move(events));
}

// "NodePath:mark" for every node in pre-order.
inline QStringList Marks(const TFileTree &tree)
{
    QStringList out;
    tree.Walk([&](TTreeNode *n, int) { out << NodePath(n) + QLatin1Char(':') + QString::number(MarkImageIndex(n->Mark())); });
    return out;
}

// One line per node: level, name, kind, size, date, DirPath | RelPath.
inline QStringList Describe(const TFileTree &tree)
{
    QStringList out;
    tree.Walk([&](TTreeNode *n, int level) {
        const TMyFtpFileInfo *i = n->Data();
        out << QStringLiteral("%1 %2 %3 %4 [%5] %6 | %7")
                   .arg(level)
                   .arg(n->Text())
                   .arg(int(i->IsDirectory))
                   .arg(i->Size)
                   .arg(i->DateText, i->DirPath, i->RelPath);
    });
    return out;
}

inline QStringList Names(const TFileTree &tree)
{
    QStringList out;
    tree.Walk([&](TTreeNode *n, int level) {
        out << QString(level * 2, QLatin1Char(' ')) + n->Text();
    });
    return out;
}

// "kind local -> remote" for every job in list order; a local path below
// localBase is shown below "/loc/" instead.
inline QStringList Jobs(const TJobList &jobs, const QString &localBase = QString())
{
    QStringList out;
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *j = jobs.At(i);
        QString local = j->LocalPath().trimmed();
        if (!localBase.isEmpty() && local.startsWith(localBase))
            local = QStringLiteral("/loc/") + local.mid(localBase.size());
        out << QString::number(j->Kind) + QLatin1Char(' ') + local + QStringLiteral(" -> ") + j->RemotePath();
    }
    return out;
}

// An existing directory to stand for a site's local root, for the tests
// that run a whole comparison (it refuses to work on a missing root).
inline QString LocalRoot()
{
    static QTemporaryDir dir;
    return dir.path() + QStringLiteral("/");
}

// A site with the compare options off and the given directories.
inline std::unique_ptr<TSiteInfo> MakeSite(const QString &name, const QString &localdir,
                                           const QString &remotedir)
{
    QDir().mkpath(SiteDir()); // the records live there
    auto site = std::make_unique<TSiteInfo>();
    site->name = name;
    site->localdir = localdir;
    site->remotedir = remotedir;
    site->judgelen = true;
    site->judgedate = false;
    site->judgespecialdate = false;
    site->onlyarchive = false;
    site->neverdel = false;
    site->filechange = 0;
    site->comparetype = 1;
    site->mirrorsite.clear();
    site->skiplocalfiles.clear();
    site->skipremotefiles.clear();
    site->skipheaddir.clear();
    site->skiphead = false;
    site->filterext.clear();
    site->ascfileext.clear();
    return site;
}

inline void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
