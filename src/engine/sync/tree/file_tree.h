#pragma once

// The ordered node tree behind the local and the server tree.
//
// A tree holds tens of thousands of nodes (100,000 files in 5,000
// directories is a normal site), so nothing here searches linearly by name:
// every directory node keeps a lazily built hash of its children by name,
// and the tree keeps its node count. Nodes never move in memory while they
// live (children are owned through unique_ptr), so views and jobs may hold
// plain pointers; whoever holds them hears of removals through OnRemoving.
//
// Siblings are kept in name order: the locale's collation without regard to
// case first, then case-insensitive code point order, case breaking the
// last ties. CompareNames() is the case-blind part of that order; the
// compare engine merges sibling lists with it, so both must agree.

#include "sync/tree/my_ftp_file_info.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Node images (normal / selected).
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

// Node marks: the outcome of a comparison, shown as state images.
enum TNodeMark : int {
    MarkNone = -1,
    MarkReplace = 3,
    MarkUpload = 4,
    MarkDelete = 6,
    MarkSame = 7,
};

class TFileTree;

class TTreeNode
{
public:
    const QString &Text() const { return text_; }
    int ImageIndex = ImgDir;
    int SelectedIndex = ImgDir;
    int Mark = MarkNone; // TNodeMark

    // The owned entry record; never null for nodes made by this engine.
    TMyFtpFileInfo *Data() const { return data_.get(); }
    // Replaces the record (the old one is freed).
    void SetData(std::unique_ptr<TMyFtpFileInfo> data) { data_ = std::move(data); }

    TTreeNode *Parent() const;                 // nullptr for a root node. O(1)
    int Level() const;                         // 0 for a root node. O(depth)
    int Row() const { return row_; }           // index among its siblings. O(1)
    int ChildCount() const { return int(children_.size()); }
    TTreeNode *Child(int row) const { return children_[size_t(row)].get(); }
    bool IsDirectory() const { return data_ && data_->IsDirectory; }
    bool IsSkipped() const { return ImageIndex >= ImgSkipDir; }
    // True when this node is node or lies below it.
    bool IsWithin(const TTreeNode *node) const;

private:
    friend class TFileTree;
    QString text_;
    std::unique_ptr<TMyFtpFileInfo> data_;
    TTreeNode *parent_ = nullptr; // the tree's hidden root for root nodes
    int row_ = 0;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    // Children by case-folded name and by exact name, first in sibling
    // order; built on first lookup, dropped when the children change order.
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> foldedIndex_;
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> exactIndex_;
};

class TFileTree
{
public:
    TFileTree();
    ~TFileTree();
    TFileTree(const TFileTree &) = delete;
    TFileTree &operator=(const TFileTree &) = delete;

    // Called before nodes go away: with the top of a removed subtree, or
    // with nullptr when the whole tree is cleared. Holders of node pointers
    // (the upload list, views) drop theirs here.
    std::function<void(TFileTree &sender, TTreeNode *removed)> OnRemoving;

    int Count() const { return count_; } // every node. O(1)
    bool IsEmpty() const { return count_ == 0; }
    int RootCount() const { return root_.ChildCount(); }
    TTreeNode *Root(int row) const { return root_.Child(row); }

    // Appends a node as the last child of parent (a root node for nullptr),
    // named after the record. Sibling order is restored by Sort().
    TTreeNode *Add(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data, int image,
                   int selectedImage);
    // Adds a node at its sorted place among its siblings (one insertion
    // into a sorted sibling list).
    TTreeNode *AddSorted(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data, int image,
                         int selectedImage);
    // Removes node and everything below it, freeing their records.
    void Remove(TTreeNode *node);
    // Removes every node, freeing their records.
    void Clear();
    // Renames a node's label (the record's FileName is left to the caller).
    void SetText(TTreeNode *node, const QString &text);
    // Sorts every sibling list of the tree.
    void Sort();

    // The child of parent (nullptr: the root level) named name: the exact
    // name when present, else the first in sibling order equal without
    // regard to case. O(1) after the first lookup in that directory.
    TTreeNode *FindChild(const TTreeNode *parent, const QString &name) const;
    // Same, exact name only.
    TTreeNode *FindChildExact(const TTreeNode *parent, const QString &name) const;

    // Every node, parents before children, children in sibling order.
    std::vector<TTreeNode *> PreOrder() const;
    // Calls fn(node, level) for every node in pre-order.
    void Walk(const std::function<void(TTreeNode *, int)> &fn) const;

    // The node that is the n-th in pre-order, or nullptr. O(n).
    TTreeNode *NodeAt(int preOrderIndex) const;

private:
    TTreeNode *parentOrRoot(const TTreeNode *parent) const;
    void insertAt(TTreeNode *parent, size_t pos, std::unique_ptr<TTreeNode> node);
    static void dropIndex(const TTreeNode *node);
    static void buildIndex(const TTreeNode *node);
    void sortBelow(TTreeNode *node);

    mutable TTreeNode root_; // hidden; its children are the root nodes
    int count_ = 0;
};

// Case-blind name order (see the top of this file): < 0, 0 or > 0.
int CompareNames(const QString &a, const QString &b);
// The full sibling order: CompareNames, case breaking ties.
bool NameSortsBefore(const QString &a, const QString &b);
// The case-insensitive key used by the name indexes.
inline QString FoldedName(const QString &name) { return name.toCaseFolded(); }

// The names from the root down to node joined by "/", with "/" appended for
// a directory: "img/logo.gif", "img/icons/".
QString NodePath(const TTreeNode *node);
// Where an entry comes from, which decides its images.
enum class TEntryOrigin { Own, Mirror, Skipped };
// Sets the node's image pair for its origin and its record's kind:
// own/remote 0/1 or 2, mirror 8/9 or 10, skipped 11/12 or 13.
void SetNodeImages(TTreeNode *node, TEntryOrigin origin);
