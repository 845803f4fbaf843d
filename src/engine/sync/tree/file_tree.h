#pragma once

// The ordered node tree behind the local and the server tree.
//
// A tree holds tens of thousands of nodes (100,000 files in 5,000
// directories is a normal site), so nothing here searches linearly by name:
// every directory node keeps a lazily built hash of its children by name,
// and the tree keeps its node count. Nodes never move in memory while they
// live (children are owned through unique_ptr), so views and jobs may hold
// plain pointers; whoever holds them hears of removals before the memory
// goes.
//
// Listeners (the run, item models, tests) follow a tree through Listen:
// children about to be / inserted and removed (parent and a row range),
// nodes changed (a row range and which fields), layout (Sort) and reset
// (Clear). Bulk work is built in a tree nobody follows and brought over by
// Merge, which makes this tree equal to the other one in place: what
// vanished is removed, what appeared is moved in, what changed is updated,
// each as contiguous row ranges per parent, and the nodes that stay keep
// their identity (so selections and expansions survive a rescan). A
// TFileTree::TBatch gathers the changes of marks and records made while it
// lives into one range per parent.
//
// Marks and origins are kinds, not pictures: the icon numbers of a view
// live in the view layer (sync/models/node_icons.h).
//
// Siblings are kept in name order: the locale's collation without regard to
// case first, then case-insensitive code point order, case breaking the
// last ties. CompareNames() is the case-blind part of that order; the
// compare engine merges sibling lists with it, so both must agree.

#include "sync/tree/my_ftp_file_info.h"
#include "util/listeners.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The outcome of a comparison for a node.
enum TNodeMark : unsigned char {
    MarkNone,
    MarkReplace, // the server entry an upload replaces
    MarkUpload,  // a local entry to upload
    MarkDelete,  // an entry to delete on the server
    MarkSame,    // both sides agree
};

// Where an entry comes from: the site's own directory (or the server), the
// mirror site's directory, or a server entry the skip list protects.
enum class TEntryOrigin : unsigned char { Own, Mirror, Skipped };

// Which fields of a node a change concerns.
enum TNodeField : unsigned {
    NodeFieldMark = 1u << 0,
    NodeFieldOrigin = 1u << 1,
    NodeFieldRecord = 1u << 2, // size, date, paths
    NodeFieldText = 1u << 3,
    NodeFieldAll = 0xffffffffu,
};

class TFileTree;

class TTreeNode
{
public:
    const QString &Text() const { return text_; }
    TNodeMark Mark() const { return mark_; }
    TEntryOrigin Origin() const { return origin_; }
    // These tell the tree's listeners.
    void SetMark(TNodeMark mark);
    void SetOrigin(TEntryOrigin origin);

    // The owned entry record; never null for nodes made by this engine.
    // Whoever changes its fields in a tree others follow calls
    // TFileTree::NodeChanged.
    TMyFtpFileInfo *Data() const { return data_.get(); }
    // Replaces the record (the old one is freed) and tells the listeners.
    void SetData(std::unique_ptr<TMyFtpFileInfo> data);

    TFileTree *Tree() const { return tree_; }   // O(1)
    TTreeNode *Parent() const;                 // nullptr for a root node. O(1)
    int Level() const;                         // 0 for a root node. O(depth)
    int Row() const { return row_; }           // index among its siblings. O(1)
    int ChildCount() const { return int(children_.size()); }
    TTreeNode *Child(int row) const { return children_[size_t(row)].get(); }
    bool IsDirectory() const { return data_ && data_->IsDirectory; }
    bool IsSkipped() const { return origin_ == TEntryOrigin::Skipped; }
    // True when this node is node or lies below it.
    bool IsWithin(const TTreeNode *node) const;

private:
    friend class TFileTree;
    QString text_;
    std::unique_ptr<TMyFtpFileInfo> data_;
    TFileTree *tree_ = nullptr;
    TTreeNode *parent_ = nullptr; // the tree's hidden root for root nodes
    int row_ = 0;
    TNodeMark mark_ = MarkNone;
    TEntryOrigin origin_ = TEntryOrigin::Own;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    // Children by case-folded name and by exact name, first in sibling
    // order; built on first lookup, dropped when the children change order.
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> foldedIndex_;
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> exactIndex_;
};

// What a listener of a TFileTree hears. parent is nullptr for the root
// level; rows first..last, inclusive. Any member may be left empty.
struct TFileTreeEvents
{
    std::function<void(TFileTree &sender, TTreeNode *parent, int first, int last)> AboutToInsert;
    std::function<void(TFileTree &sender, TTreeNode *parent, int first, int last)> Inserted;
    // The nodes (and everything below them) still exist here: holders of
    // node pointers drop theirs.
    std::function<void(TFileTree &sender, TTreeNode *parent, int first, int last)> AboutToRemove;
    std::function<void(TFileTree &sender, TTreeNode *parent, int first, int last)> Removed;
    std::function<void(TFileTree &sender, TTreeNode *parent, int first, int last, unsigned fields)>
        Changed;
    // Sort: sibling order changes, no node comes or goes.
    std::function<void(TFileTree &sender)> LayoutAboutToChange;
    std::function<void(TFileTree &sender)> LayoutChanged;
    // Clear: every node goes; they still exist in AboutToReset.
    std::function<void(TFileTree &sender)> AboutToReset;
    std::function<void(TFileTree &sender)> Reset;
};

class TFileTree
{
public:
    TFileTree();
    ~TFileTree();
    TFileTree(const TFileTree &) = delete;
    TFileTree &operator=(const TFileTree &) = delete;

    // Attaches a listener until the token goes.
    [[nodiscard]] TListenerToken Listen(TFileTreeEvents events) { return listeners_.Add(std::move(events)); }

    // Gathers node changes into one range per parent until it goes. Nests.
    class TBatch
    {
    public:
        explicit TBatch(TFileTree &tree) : tree_(tree) { ++tree_.batchDepth_; }
        ~TBatch()
        {
            if (--tree_.batchDepth_ == 0)
                tree_.flushChanges();
        }
        TBatch(const TBatch &) = delete;
        TBatch &operator=(const TBatch &) = delete;

    private:
        TFileTree &tree_;
    };

    int Count() const { return count_; } // every node. O(1)
    bool IsEmpty() const { return count_ == 0; }
    int RootCount() const { return root_.ChildCount(); }
    TTreeNode *Root(int row) const { return root_.Child(row); }

    // Appends a node as the last child of parent (a root node for nullptr),
    // named after the record. Sibling order is restored by Sort().
    TTreeNode *Add(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data,
                   TEntryOrigin origin = TEntryOrigin::Own);
    // Adds a node at its sorted place among its siblings (one insertion
    // into a sorted sibling list).
    TTreeNode *AddSorted(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data,
                         TEntryOrigin origin = TEntryOrigin::Own);
    // Removes node and everything below it, freeing their records.
    void Remove(TTreeNode *node);
    // Removes every node, freeing their records.
    void Clear();
    // Renames a node's label (the record's FileName is left to the caller).
    void SetText(TTreeNode *node, const QString &text);
    // Sorts every sibling list of the tree.
    void Sort();
    // Tells the listeners that fields of node changed.
    void NodeChanged(TTreeNode *node, unsigned fields);
    // Sets every mark to MarkNone, as one change per parent.
    void ClearMarks();

    // Makes this tree equal to fresh, which must be sorted (see the top of
    // this file); fresh is left empty. Nodes are matched by exact name and
    // kind (file or directory); a matched node takes fresh's record, origin
    // and mark.
    void Merge(TFileTree &fresh);
    // The same for the children of parent alone (nullptr: the root level),
    // which become fresh's root nodes: matched directories keep their own
    // children, new ones bring theirs. A listing merges one directory so.
    void MergeChildren(TTreeNode *parent, TFileTree &fresh);
    // Replaces every node of this tree by those of fresh (a tree nobody
    // follows, typically built on a worker thread) without copying or
    // visiting them one by one beyond fixing their owner: the listeners hear
    // one reset. Built indexes come along. fresh is left empty. O(n) pointer
    // writes; no node of fresh changes address.
    void TakeOver(TFileTree &fresh);

    // The child of parent (nullptr: the root level) named name: the exact
    // name when present, else the first in sibling order equal without
    // regard to case. O(1) after the first lookup in that directory.
    TTreeNode *FindChild(const TTreeNode *parent, const QString &name) const;
    // Same, exact name only.
    TTreeNode *FindChildExact(const TTreeNode *parent, const QString &name) const;
    // The node whose record's DirPath + name is path, else one equal to it
    // without regard to case, else nullptr; the first in pre-order wins.
    // The exact index is built on first use and then kept current as nodes
    // come and go; the case-blind one is rebuilt after changes, when asked.
    TTreeNode *FindByPath(const QString &path) const;
    // Builds the exact path index now (a worker building a tree does, so
    // that the thread adopting it does not). O(n).
    void BuildPathIndex() const;

    // Every node, parents before children, children in sibling order.
    std::vector<TTreeNode *> PreOrder() const;
    // Calls fn(node, level) for every node in pre-order.
    void Walk(const std::function<void(TTreeNode *, int)> &fn) const;

    // The node that is the n-th in pre-order, or nullptr. O(n).
    TTreeNode *NodeAt(int preOrderIndex) const;

private:
    friend class TTreeNode;
    TTreeNode *parentOrRoot(const TTreeNode *parent) const;
    TTreeNode *outer(TTreeNode *p) const { return p == &root_ ? nullptr : p; }
    TTreeNode *make(std::unique_ptr<TMyFtpFileInfo> data, TEntryOrigin origin);
    void insertAt(TTreeNode *parent, size_t pos, std::unique_ptr<TTreeNode> node);
    void removeRows(TTreeNode *parent, int first, int last);
    void insertRows(TTreeNode *parent, size_t pos, std::vector<std::unique_ptr<TTreeNode>> &nodes,
                    size_t from, size_t to);
    void mergeLevel(TTreeNode *parent, TTreeNode *freshParent, bool descend,
                    std::vector<std::pair<TTreeNode *, TTreeNode *>> &work);
    void adopt(TTreeNode *top);
    void adoptOne(TTreeNode *node);
    int release(TTreeNode *top);
    void changed(TTreeNode *node, unsigned fields);
    void pathChanged(TTreeNode *node, const QString &oldPath);
    void flushChanges();
    static void dropIndex(const TTreeNode *node);
    static void buildIndex(const TTreeNode *node);
    void sortBelow(TTreeNode *node);

    mutable TTreeNode root_; // hidden; its children are the root nodes
    int count_ = 0;
    TListeners<TFileTreeEvents> listeners_;
    int batchDepth_ = 0;
    struct TPendingRange
    {
        int First;
        int Last;
        unsigned Fields;
    };
    QHash<TTreeNode *, TPendingRange> pending_; // changes held by a batch, by parent
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> pathIndex_;
    mutable std::unique_ptr<QHash<QString, TTreeNode *>> foldedPathIndex_;
};

// Case-blind name order (see the top of this file): < 0, 0 or > 0.
int CompareNames(const QString &a, const QString &b);
// The full sibling order: CompareNames, case breaking ties.
bool NameSortsBefore(const QString &a, const QString &b);
// The case-insensitive key used by the name indexes: name.toCaseFolded().
QString FoldedName(const QString &name);

// The names from the root down to node joined by "/", with "/" appended for
// a directory: "img/logo.gif", "img/icons/".
QString NodePath(const TTreeNode *node);
// A node's path as the upload list names it: DirPath + name, no trailing
// "/"; empty for a node without a record.
QString NodeFullPath(const TTreeNode *node);
