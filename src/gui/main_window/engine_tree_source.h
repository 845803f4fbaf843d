#pragma once

// The trees the skip-list selection dialog chooses from, filled the way a
// transfer window fills its own: the local scan of the site, and the
// server tree as the site's record file holds it.

#include "settings/site_info.h"
#include "skip_select/select_tree_source.h"

class TEngineTreeSource : public TSelectTreeSource
{
public:
    explicit TEngineTreeSource(const TSiteInfo &site) : m_site(site) {}
    void FillLocal(TFileTree &tree, const QString &localPath) override;
    void FillRemote(TFileTree &tree, const QString &rdrFile) override;

private:
    TSiteInfo m_site;
};
