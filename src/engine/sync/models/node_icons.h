#pragma once

// The view layer's pictures for tree nodes: the numbers of the tree views'
// image list. Nodes know their kind (directory or file), origin and mark;
// only the views turn those into icon numbers.

#include "sync/tree/file_tree.h"

enum TNodeImage : int {
    ImgDir = 0,
    ImgDirOpen = 1,
    ImgFile = 2,
    ImgMirrorDir = 8,
    ImgMirrorDirOpen = 9,
    ImgMirrorFile = 10,
    ImgSkipDir = 11,
    ImgSkipDirOpen = 12,
    ImgSkipFile = 13,
};

// The image of a node, normal or selected (an open folder): own or server
// 0/1 or 2, mirror 8/9 or 10, skipped 11/12 or 13.
int NodeImageIndex(const TTreeNode *node, bool selected = false);
// The state image of a mark: -1 (none), 3, 4, 6 or 7.
int MarkImageIndex(TNodeMark mark);
