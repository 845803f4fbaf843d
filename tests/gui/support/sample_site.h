#pragma once

// Sample data for the site dialogs: a saved site with every list filled,
// and a tree source that fills the selection tree without a transfer
// window.

#include "site_dialog/site_dialog_owner.h"
#include "skip_select/select_tree_source.h"

#include <QString>
#include <QStringList>

// Writes a sample file, making the directories above it; false when it
// could not be written whole.
bool WriteSample(const QString &path, const QByteArray &bytes);

// Saves a site named name in SiteDir() whose local directory is
// dataDir + "/web" (made, with a few files), with entries in every list.
void SaveSampleSite(const QString &name, const QString &dataDir);

// A small fixed tree: "img/" with "logo.gif" and "Old/", "index.html";
// the server one has "cgi-bin/" and "stats/" instead. Records which fill
// was asked for.
class TFixtureTreeSource : public TSelectTreeSource
{
public:
    void FillLocal(TFileTree &tree, const QString &localPath) override;
    void FillRemote(TFileTree &tree, const QString &rdrFile) override;

    QString lastLocalPath;
    QString lastRdrFile;
};

// A site dialog owner: a main window unless transfer is set.
class TFakeSiteDialogOwner : public TSiteDialogOwner
{
public:
    bool IsTransferWindow() const override { return transfer; }
    TSelectTreeSource *SelectTreeSource() override { return transfer ? &source : nullptr; }
    QStringList SiteNamesInListOrder() const override { return siteNames; }
    void ReloadSiteList() override { ++reloads; }

    bool transfer = false;
    TFixtureTreeSource source;
    QStringList siteNames;
    int reloads = 0;
};
