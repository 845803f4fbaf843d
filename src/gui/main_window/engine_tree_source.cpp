#include "main_window/engine_tree_source.h"

#include "sync/tree/dir_record.h"
#include "sync/tree/local_scan.h"

void TEngineTreeSource::FillLocal(TFileTree &tree, const QString &)
{
    // The site's own scan: its folder, mirror overlay and skip rules.
    ScanLocalTree(tree, m_site);
}

void TEngineTreeSource::FillRemote(TFileTree &tree, const QString &rdrFile)
{
    LoadDirRecord(tree, rdrFile, m_site);
}
