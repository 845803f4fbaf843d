/*
 * Turns a node's kind, origin and mark into numbers of the tree views' image list.
 */
#include "sync/models/node_icons.h"

int NodeImageIndex(const TTreeNode *node, bool selected)
{
    const bool dir = node->IsDirectory();
    switch (node->Origin()) {
    case TEntryOrigin::Mirror:
        return dir ? (selected ? ImgMirrorDirOpen : ImgMirrorDir) : ImgMirrorFile;
    case TEntryOrigin::Skipped:
        return dir ? (selected ? ImgSkipDirOpen : ImgSkipDir) : ImgSkipFile;
    case TEntryOrigin::Own:
        // Own nodes, like any origin not listed, take the plain directory or file images below.
        break;
    }
    return dir ? (selected ? ImgDirOpen : ImgDir) : ImgFile;
}

int MarkImageIndex(TNodeMark mark)
{
    switch (mark) {
    case MarkReplace:
        return 3;
    case MarkUpload:
        return 4;
    case MarkDelete:
        return 6;
    case MarkSame:
        return 7;
    case MarkNone:
        break;
    }
    // MarkNone, and any value not listed, gets -1.
    return -1;
}
