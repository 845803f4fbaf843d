#pragma once

// Who fills the tree of the skip-list selection dialog: the transfer
// window, with its own local scan and its own reader of the server record,
// so the dialog shows the very entries the window shows.

#include "sync/tree/file_tree.h"

#include <QString>

class TSelectTreeSource
{
public:
    virtual ~TSelectTreeSource() = default;
    // The local tree below localPath (with its trailing "/").
    virtual void FillLocal(TFileTree &tree, const QString &localPath) = 0;
    // The server tree as the record file rdrFile holds it.
    virtual void FillRemote(TFileTree &tree, const QString &rdrFile) = 0;
    // The text a chosen node adds to a skip list: the path the skip lists
    // hold (the names from the top down, "/" after a directory).
    virtual QString SkipEntryOf(const TTreeNode *node) const { return NodePath(node); }
};
