/*
 * Writes sample data for the GUI tests. WriteSample makes any missing folders and reports whether
 * the whole file was written. SaveSampleSite makes a web folder holding three empty files and
 * saves a site with every list filled. TFixtureTreeSource builds a fixed tree without reading any
 * disk, and records the path it was asked to fill.
 */
#include "gui/support/sample_site.h"

#include "platform/program_paths.h"
#include "settings/site_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool WriteSample(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // False when the file cannot be opened or fewer bytes are written than given. Empty bytes give
    // true once the file opens.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void SaveSampleSite(const QString &name, const QString &dataDir)
{
    const QString web = dataDir + QStringLiteral("/web/");
    QDir().mkpath(SiteDir());
    QDir().mkpath(web + QStringLiteral("img"));
    // Opening for write creates each file empty. One file keeps an upper-case extension.
    for (const char *file : {"index.html", "img/logo.GIF", "notes"}) {
        QFile f(web + QLatin1String(file));
        f.open(QIODevice::WriteOnly);
    }
    TSiteInfo site;
    // Loading first means that any saved fields not assigned below keep their stored values.
    site.Load(name);
    site.name = name;
    site.host = QStringLiteral("ftp.example.com");
    site.port = 2121;
    site.user = QStringLiteral("webmaster");
    site.localdir = web;
    site.remotedir = QStringLiteral("/htdocs");
    site.skiplocalfiles = {QStringLiteral("drafts/"), QStringLiteral("img/raw/")};
    site.skipremotefiles = {QStringLiteral("stats/")};
    site.skipheaddir = {QStringLiteral("tmp")};
    site.ascfileext = {QStringLiteral(".txt"), QStringLiteral(".htm"), QStringLiteral(".html")};
    site.filterext = {QStringLiteral(".bak")};
    site.commandlist = {QStringLiteral("make -C /srv/site")};
    site.Save();
}

namespace {

// A null parent adds a top-level entry. The returned node is used as the parent of child entries.
TTreeNode *AddEntry(TFileTree &tree, TTreeNode *parent, const char *name, bool dir)
{
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = QLatin1String(name);
    info->IsDirectory = dir;
    return tree.Add(parent, std::move(info));
}

} // namespace

void TFixtureTreeSource::FillLocal(TFileTree &tree, const QString &localPath)
{
    lastLocalPath = localPath;
    // The order of adding decides row numbers in the dialog's tree: img is row 0 and index.html is
    // row 1, and under img, logo.gif is row 0 and Old is row 1.
    TTreeNode *img = AddEntry(tree, nullptr, "img", true);
    AddEntry(tree, img, "logo.gif", false);
    AddEntry(tree, img, "Old", true);
    AddEntry(tree, nullptr, "index.html", false);
}

void TFixtureTreeSource::FillRemote(TFileTree &tree, const QString &rdrFile)
{
    lastRdrFile = rdrFile;
    AddEntry(tree, nullptr, "cgi-bin", true);
    AddEntry(tree, nullptr, "stats", true);
    AddEntry(tree, nullptr, "index.html", false);
}
