/*
 * Implements the ordered node tree: name ordering, ownership of nodes through their parents,
 * per-directory name indexes, a tree-wide path index, and the events listeners hear. Nodes come in
 * through Add, AddSorted or a merge, which all end in insertAt or insertRows; those call adopt to
 * count and index the nodes. They leave through removeRows, which calls release before the vector
 * frees them. Field changes go through changed(), which either reports at once or, while a TBatch
 * lives, gathers one row range per parent in pending_. Every structural change flushes pending_
 * first, because the held rows name positions that the change would shift.
 */
#include "sync/tree/file_tree.h"

#include <QCollator>

#include <algorithm>
#include <utility>

namespace {

// QCollator initialises lazily and is not safe to share between threads.
const QCollator &caseBlindCollator()
{
    // Built once per thread. Numeric mode is off, so digits compare as characters: "file10" sorts
    // before "file2".
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

} // namespace

// The collator can call two different names equal, for instance when they differ only in case.
// Code point order without case then decides, so 0 means equal without regard to case.
int CompareNames(const QString &a, const QString &b)
{
    const int byLocale = caseBlindCollator().compare(a, b);
    if (byLocale != 0)
        return byLocale;
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Only names equal without regard to case reach the case-sensitive step. It compares UTF-16 code
// units, so "README" sorts before "Readme" because 'E' (0x45) is less than 'e' (0x65).
bool NameSortsBefore(const QString &a, const QString &b)
{
    const int r = CompareNames(a, b);
    if (r != 0)
        return r < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

TTreeNode *TTreeNode::Parent() const
{
    // Root nodes have the hidden root_ as parent_, and root_ has no parent_, so they get nullptr
    // here. The hidden root is never handed out.
    return parent_ && parent_->parent_ ? parent_ : nullptr;
}

int TTreeNode::Level() const
{
    int level = 0;
    // Counts steps up through Parent(), so a root node is level 0 and its child is level 1.
    for (const TTreeNode *p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

bool TTreeNode::IsWithin(const TTreeNode *node) const
{
    // Starts at this node, so a node is within itself. The hidden root is never reached, so
    // passing it or nullptr gives false.
    for (const TTreeNode *p = this; p; p = p->Parent())
        if (p == node)
            return true;
    return false;
}

void TTreeNode::SetMark(TNodeMark mark)
{
    // Setting the same mark again sends no event. A node not yet in a tree changes silently.
    if (mark_ == mark)
        return;
    mark_ = mark;
    if (tree_)
        tree_->changed(this, NodeFieldMark);
}

void TTreeNode::SetOrigin(TEntryOrigin origin)
{
    if (origin_ == origin)
        return;
    origin_ = origin;
    if (tree_)
        tree_->changed(this, NodeFieldOrigin);
}

void TTreeNode::SetData(std::unique_ptr<TMyFtpFileInfo> data)
{
    if (!tree_) {
        data_ = std::move(data);
        return;
    }
    // The path is taken before the swap because NodeFullPath reads the record's DirPath. The label
    // text_ is not changed here.
    const QString oldPath = NodeFullPath(this);
    data_ = std::move(data);
    tree_->pathChanged(this, oldPath);
    tree_->changed(this, NodeFieldRecord);
}

TFileTree::TFileTree()
{
    root_.tree_ = this;
}

// Destruction tells no listener: whoever owns the tree and the holders of
// its nodes destroy them together.
TFileTree::~TFileTree() = default;

TTreeNode *TFileTree::parentOrRoot(const TTreeNode *parent) const
{
    // root_ is mutable, so &root_ is non-const even in const methods. nullptr stands for the root
    // level.
    return parent ? const_cast<TTreeNode *>(parent) : &root_;
}

void TFileTree::dropIndex(const TTreeNode *node)
{
    // Both indexes always go together. FindChild relies on this by testing only foldedIndex_.
    node->foldedIndex_.reset();
    node->exactIndex_.reset();
}

void TFileTree::buildIndex(const TTreeNode *node)
{
    auto folded = std::make_unique<QHash<QString, TTreeNode *>>();
    auto exact = std::make_unique<QHash<QString, TTreeNode *>>();
    folded->reserve(qsizetype(node->children_.size()));
    exact->reserve(qsizetype(node->children_.size()));
    // Later writes win; walk backwards so the first in sibling order does.
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) {
        (*folded)[FoldedName((*it)->text_)] = it->get();
        (*exact)[(*it)->text_] = it->get();
    }
    node->foldedIndex_ = std::move(folded);
    node->exactIndex_ = std::move(exact);
}

// --- Nodes coming and going ---------------------------------------------------

void TFileTree::adoptOne(TTreeNode *n)
{
    // The path index is only updated once it has been built. A path already held by another node
    // keeps that node, and a node without a record (empty path) is never indexed.
    n->tree_ = this;
    ++count_;
    if (pathIndex_) {
        const QString path = NodeFullPath(n);
        if (!path.isEmpty() && !pathIndex_->contains(path))
            pathIndex_->insert(path, n);
    }
}

void TFileTree::adopt(TTreeNode *top)
{
    // The case-blind path index is not kept current; it is dropped and rebuilt by FindByPath when
    // next asked.
    foldedPathIndex_.reset();
    adoptOne(top);
    if (top->children_.empty())
        return;
    // Explicit stack: directory depth comes from the disk or the server.
    std::vector<TTreeNode *> stack;
    for (const auto &c : top->children_)
        stack.push_back(c.get());
    while (!stack.empty()) {
        TTreeNode *n = stack.back();
        stack.pop_back();
        adoptOne(n);
        for (const auto &c : n->children_)
            stack.push_back(c.get());
    }
}

// Unindexes and counts top's whole subtree without freeing it; the caller erases the owning
// pointers afterwards. An index entry is erased only when it points at this very node, since
// another node may hold the same path.
int TFileTree::release(TTreeNode *top)
{
    int released = 0;
    std::vector<TTreeNode *> stack{top};
    while (!stack.empty()) {
        TTreeNode *n = stack.back();
        stack.pop_back();
        ++released;
        if (pathIndex_) {
            auto it = pathIndex_->find(NodeFullPath(n));
            if (it != pathIndex_->end() && it.value() == n)
                pathIndex_->erase(it);
        }
        for (const auto &c : n->children_)
            stack.push_back(c.get());
    }
    foldedPathIndex_.reset();
    count_ -= released;
    return released;
}

void TFileTree::pathChanged(TTreeNode *node, const QString &oldPath)
{
    const QString path = NodeFullPath(node);
    if (path == oldPath)
        return;
    if (pathIndex_) {
        auto it = pathIndex_->find(oldPath);
        if (it != pathIndex_->end() && it.value() == node)
            pathIndex_->erase(it);
        if (!path.isEmpty() && !pathIndex_->contains(path))
            pathIndex_->insert(path, node);
    }
    foldedPathIndex_.reset();
}

// The order matters: AboutToInsert before the vector changes, rows renumbered from pos, adopt,
// name index, then Inserted. Example: inserting at 1 into [a, b, c] gives b row 2 and c row 3.
void TFileTree::insertAt(TTreeNode *parent, size_t pos, std::unique_ptr<TTreeNode> node)
{
    TTreeNode *raw = node.get();
    const int row = int(pos);
    listeners_.Call(&TFileTreeEvents::AboutToInsert, *this, outer(parent), row, row);
    raw->parent_ = parent;
    const bool atEnd = pos == parent->children_.size();
    parent->children_.insert(parent->children_.begin() + qsizetype(pos), std::move(node));
    for (size_t i = pos; i < parent->children_.size(); ++i)
        parent->children_[i]->row_ = int(i);
    adopt(raw);
    if (atEnd && parent->foldedIndex_) {
        // Appending keeps "first in sibling order" for names already there.
        // One lookup each: a name already there keeps its (non-null) node.
        TTreeNode *&folded = (*parent->foldedIndex_)[FoldedName(raw->text_)];
        if (!folded)
            folded = raw;
        TTreeNode *&exact = (*parent->exactIndex_)[raw->text_];
        if (!exact)
            exact = raw;
    } else {
        // A node inserted mid-list may now be first in sibling order for its name, so the index is
        // rebuilt on the next lookup.
        dropIndex(parent);
    }
    listeners_.Call(&TFileTreeEvents::Inserted, *this, outer(parent), row, row);
}

TTreeNode *TFileTree::make(std::unique_ptr<TMyFtpFileInfo> data, TEntryOrigin origin)
{
    // Returns a raw node for the caller to wrap at once. With no record the label is empty.
    auto *node = new TTreeNode;
    node->text_ = data ? data->FileName : QString();
    node->data_ = std::move(data);
    node->origin_ = origin;
    return node;
}

TTreeNode *TFileTree::Add(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data,
                          TEntryOrigin origin)
{
    std::unique_ptr<TTreeNode> node(make(std::move(data), origin));
    TTreeNode *raw = node.get();
    TTreeNode *p = parentOrRoot(parent);
    // Pending ranges name rows of the current layout, so they go out before the rows shift.
    flushChanges();
    insertAt(p, p->children_.size(), std::move(node));
    return raw;
}

TTreeNode *TFileTree::AddSorted(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data,
                                TEntryOrigin origin)
{
    std::unique_ptr<TTreeNode> node(make(std::move(data), origin));
    TTreeNode *raw = node.get();
    TTreeNode *p = parentOrRoot(parent);
    auto &kids = p->children_;
    // A run adds its uploads in sibling order: a name that does not sort
    // before the last sibling goes after it, where the search would put it,
    // for one locale comparison instead of several.
    auto it = kids.end();
    // Example: siblings ["a", "c"], adding "b": it sorts before "c", so upper_bound runs over
    // ["a"] alone and gives position 1. Adding "d" skips the search and appends. upper_bound
    // places a name after its equals, so equal names keep the order they were added in.
    if (!kids.empty() && NameSortsBefore(raw->text_, kids.back()->text_)) {
        it = std::upper_bound(kids.begin(), kids.end() - 1, raw->text_,
                              [](const QString &name, const std::unique_ptr<TTreeNode> &n) {
                                  return NameSortsBefore(name, n->text_);
                              });
    }
    flushChanges();
    insertAt(p, size_t(it - kids.begin()), std::move(node));
    return raw;
}

void TFileTree::removeRows(TTreeNode *p, int first, int last)
{
    // Listeners hear AboutToRemove while the nodes still exist; erase then frees them with their
    // records and subtrees.
    flushChanges();
    listeners_.Call(&TFileTreeEvents::AboutToRemove, *this, outer(p), first, last);
    for (int r = first; r <= last; ++r)
        release(p->children_[size_t(r)].get());
    dropIndex(p);
    p->children_.erase(p->children_.begin() + first, p->children_.begin() + last + 1);
    for (size_t i = size_t(first); i < p->children_.size(); ++i)
        p->children_[i]->row_ = int(i);
    listeners_.Call(&TFileTreeEvents::Removed, *this, outer(p), first, last);
}

void TFileTree::insertRows(TTreeNode *p, size_t pos, std::vector<std::unique_ptr<TTreeNode>> &nodes,
                           size_t from, size_t to)
{
    const int first = int(pos);
    // Example: pos 2, from 3, to 5 gives rows 2..3. The moved-from slots of nodes are left holding
    // null pointers.
    const int last = int(pos + (to - from)) - 1;
    listeners_.Call(&TFileTreeEvents::AboutToInsert, *this, outer(p), first, last);
    for (size_t k = from; k < to; ++k) {
        nodes[k]->parent_ = p;
        adopt(nodes[k].get());
    }
    p->children_.insert(p->children_.begin() + qsizetype(pos), std::make_move_iterator(nodes.begin() + qsizetype(from)),
                        std::make_move_iterator(nodes.begin() + qsizetype(to)));
    for (size_t i = pos; i < p->children_.size(); ++i)
        p->children_[i]->row_ = int(i);
    dropIndex(p);
    listeners_.Call(&TFileTreeEvents::Inserted, *this, outer(p), first, last);
}

void TFileTree::Remove(TTreeNode *node)
{
    if (!node)
        return;
    // parent_ is the hidden root for a root node; removeRows maps it back to nullptr for
    // listeners.
    removeRows(node->parent_, node->row_, node->row_);
}

void TFileTree::Clear()
{
    // Pending changes name nodes about to go, so they are dropped even when the tree is already
    // empty. An empty tree sends no reset.
    pending_.clear();
    if (count_ == 0)
        return;
    listeners_.Call(&TFileTreeEvents::AboutToReset, *this);
    root_.children_.clear();
    dropIndex(&root_);
    count_ = 0;
    pathIndex_.reset();
    foldedPathIndex_.reset();
    listeners_.Call(&TFileTreeEvents::Reset, *this);
}

void TFileTree::SetText(TTreeNode *node, const QString &text)
{
    const QString oldPath = NodeFullPath(node);
    node->text_ = text;
    // The parent's name index is keyed by the old label. The path index follows because
    // NodeFullPath uses the label.
    dropIndex(node->parent_);
    pathChanged(node, oldPath);
    changed(node, NodeFieldText);
}

// --- Changes ---------------------------------------------------------------------

void TFileTree::NodeChanged(TTreeNode *node, unsigned fields)
{
    changed(node, fields);
}

void TFileTree::changed(TTreeNode *node, unsigned fields)
{
    // Without listeners nothing is recorded, so a tree being built privately pays nothing.
    if (listeners_.Empty())
        return;
    if (batchDepth_ == 0) {
        listeners_.Call(&TFileTreeEvents::Changed, *this, node->Parent(), node->row_, node->row_, fields);
        return;
    }
    auto it = pending_.find(node->parent_);
    if (it == pending_.end()) {
        // Example: in one batch, rows 5 and 2 of a parent change mark and origin. Listeners get
        // one Changed for rows 2..5 with both fields, and rows 3 and 4 are included though
        // untouched.
        pending_.insert(node->parent_, {node->row_, node->row_, fields});
        return;
    }
    it->First = std::min(it->First, node->row_);
    it->Last = std::max(it->Last, node->row_);
    it->Fields |= fields;
}

void TFileTree::flushChanges()
{
    if (pending_.isEmpty())
        return;
    // Taken out first so that listeners making new changes during the calls do not alter the map
    // being iterated.
    const auto pending = std::exchange(pending_, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        listeners_.Call(&TFileTreeEvents::Changed, *this, outer(it.key()), it->First, it->Last, it->Fields);
}

void TFileTree::ClearMarks()
{
    const TBatch batch(*this);
    Walk([](TTreeNode *node, int) { node->SetMark(MarkNone); });
}

// --- Sorting -----------------------------------------------------------------------

void TFileTree::sortBelow(TTreeNode *node)
{
    // Recurses once per directory level, unlike Walk. stable_sort keeps equal names in their old
    // order; rows are renumbered and the name index dropped, since the first name in sibling order
    // may differ.
    auto &kids = node->children_;
    const auto before = [](const std::unique_ptr<TTreeNode> &a, const std::unique_ptr<TTreeNode> &b) {
        return NameSortsBefore(a->text_, b->text_);
    };
    // Records are written in tree order, so a loaded record is sorted
    // already: one pass of locale comparisons then does instead of a sort.
    if (!std::is_sorted(kids.begin(), kids.end(), before))
        std::stable_sort(kids.begin(), kids.end(), before);
    for (size_t i = 0; i < kids.size(); ++i) {
        kids[i]->row_ = int(i);
        if (!kids[i]->children_.empty())
            sortBelow(kids[i].get());
    }
    dropIndex(node);
}

void TFileTree::Sort()
{
    // Pending rows name pre-sort positions and must go out first.
    flushChanges();
    listeners_.Call(&TFileTreeEvents::LayoutAboutToChange, *this);
    sortBelow(&root_);
    listeners_.Call(&TFileTreeEvents::LayoutChanged, *this);
}

// --- Merging --------------------------------------------------------------------------

void TFileTree::Merge(TFileTree &fresh)
{
    // Pairs of matched directories wait on a stack and are merged one level at a time. Clear then
    // frees what fresh still holds: null slots left by moved nodes, and matched nodes now holding
    // this tree's old records.
    std::vector<std::pair<TTreeNode *, TTreeNode *>> work{{&root_, &fresh.root_}};
    while (!work.empty()) {
        auto [mine, theirs] = work.back();
        work.pop_back();
        mergeLevel(mine, theirs, true, work);
    }
    fresh.Clear();
}

void TFileTree::TakeOver(TFileTree &fresh)
{
    // Listeners hear AboutToReset while the old nodes still exist. Path index pointers stay valid
    // because the moved nodes keep their addresses, and rows stay valid because sibling order is
    // unchanged.
    listeners_.Call(&TFileTreeEvents::AboutToReset, *this);
    pending_.clear();
    root_.children_.clear();
    dropIndex(&root_);
    root_.children_.swap(fresh.root_.children_);
    dropIndex(&fresh.root_);
    count_ = std::exchange(fresh.count_, 0);
    pathIndex_ = std::move(fresh.pathIndex_);
    foldedPathIndex_ = std::move(fresh.foldedPathIndex_);
    fresh.pending_.clear();
    std::vector<TTreeNode *> stack;
    for (const auto &c : root_.children_) {
        // Root nodes pointed at fresh's hidden root and must be repointed to this one.
        c->parent_ = &root_;
        stack.push_back(c.get());
    }
    while (!stack.empty()) {
        TTreeNode *n = stack.back();
        stack.pop_back();
        n->tree_ = this;
        for (const auto &c : n->children_)
            stack.push_back(c.get());
    }
    listeners_.Call(&TFileTreeEvents::Reset, *this);
}

void TFileTree::MergeChildren(TTreeNode *parent, TFileTree &fresh)
{
    std::vector<std::pair<TTreeNode *, TTreeNode *>> work;
    // With descend false, matched directories keep their own children, and only unmatched fresh
    // nodes bring their subtrees.
    mergeLevel(parentOrRoot(parent), &fresh.root_, false, work);
    fresh.Clear();
}

namespace {

bool SameRecord(const TMyFtpFileInfo *a, const TMyFtpFileInfo *b)
{
    // Two missing records count as the same; one missing record counts as a difference.
    if (!a || !b)
        return a == b;
    return a->FileName == b->FileName && a->IsDirectory == b->IsDirectory && a->Size == b->Size
           && a->DateText == b->DateText && a->DirPath == b->DirPath && a->RelPath == b->RelPath;
}

} // namespace

void TFileTree::mergeLevel(TTreeNode *mine, TTreeNode *theirs, bool descend,
                           std::vector<std::pair<TTreeNode *, TTreeNode *>> &work)
{
    auto &kept = mine->children_;
    auto &fresh = theirs->children_;
    // Both lists are in sibling order: one lockstep pass pairs equal names
    // of the same kind; what is left over on either side goes or comes.
    std::vector<char> keep(kept.size(), 0);
    std::vector<TTreeNode *> match(fresh.size(), nullptr);
    size_t i = 0;
    size_t j = 0;
    // Needs both lists in NameSortsBefore order, otherwise equal names are not paired and nodes
    // are replaced. Example: kept [a, b/, d], fresh [b (file), c, d]: a is dropped, b/ is dropped
    // for its kind, b and c are skipped, d matches.
    while (i < kept.size() && j < fresh.size()) {
        TTreeNode *a = kept[i].get();
        TTreeNode *b = fresh[j].get();
        if (a->text_ == b->text_ && a->IsDirectory() == b->IsDirectory()) {
            keep[i++] = 1;
            match[j++] = a;
        } else if (a->text_ == b->text_ || NameSortsBefore(a->text_, b->text_)) {
            ++i;
        } else {
            ++j;
        }
    }
    // Removals, as runs from the back so the rows named stay valid.
    for (int row = int(kept.size()) - 1; row >= 0;) {
        if (keep[size_t(row)]) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !keep[size_t(first - 1)])
            --first;
        removeRows(mine, first, row);
        row = first - 1;
    }
    // Insertions: kept now holds the matched nodes in fresh's order.
    size_t pos = 0;
    // Pos counts rows of kept already passed. After the removals kept holds only matched nodes, in
    // fresh's relative order, so each unmatched run lands right before the next matched node.
    for (size_t k = 0; k < fresh.size();) {
        if (match[k]) {
            ++pos;
            ++k;
            continue;
        }
        size_t end = k;
        while (end < fresh.size() && !match[end])
            ++end;
        insertRows(mine, pos, fresh, k, end);
        pos += end - k;
        k = end;
    }
    // Changes of the nodes that stay.
    const TBatch batch(*this);
    for (size_t k = 0; k < fresh.size(); ++k) {
        TTreeNode *a = match[k];
        if (!a)
            continue;
        TTreeNode *b = fresh[k].get();
        unsigned fields = 0;
        if (!SameRecord(a->data_.get(), b->data_.get())) {
            const QString oldPath = NodeFullPath(a);
            // The swap leaves this tree's old record in fresh's node, where fresh.Clear frees it.
            std::swap(a->data_, b->data_);
            pathChanged(a, oldPath);
            fields |= NodeFieldRecord;
        }
        if (a->origin_ != b->origin_) {
            a->origin_ = b->origin_;
            fields |= NodeFieldOrigin;
        }
        if (a->mark_ != b->mark_) {
            a->mark_ = b->mark_;
            fields |= NodeFieldMark;
        }
        if (fields)
            changed(a, fields);
        if (descend && a->IsDirectory())
            work.emplace_back(a, b);
    }
}

TTreeNode *TFileTree::FindChild(const TTreeNode *parent, const QString &name) const
{
    const TTreeNode *p = parentOrRoot(parent);
    // Both indexes are built together, so testing one suffices. Example: with "Logo.GIF" and
    // "logo.gif", asking "LOGO.gif" finds no exact name and returns "Logo.GIF", the first in
    // sibling order.
    if (!p->foldedIndex_)
        buildIndex(p);
    if (TTreeNode *exact = p->exactIndex_->value(name))
        return exact;
    return p->foldedIndex_->value(FoldedName(name));
}

TTreeNode *TFileTree::FindChildExact(const TTreeNode *parent, const QString &name) const
{
    const TTreeNode *p = parentOrRoot(parent);
    if (!p->exactIndex_)
        buildIndex(p);
    return p->exactIndex_->value(name);
}

void TFileTree::Walk(const std::function<void(TTreeNode *, int)> &fn) const
{
    // Explicit stack: directory depth comes from the disk or the server.
    std::vector<std::pair<TTreeNode *, int>> stack;
    // Children are pushed in reverse so they pop in sibling order. Root nodes are level 0.
    for (auto it = root_.children_.rbegin(); it != root_.children_.rend(); ++it)
        stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        fn(node, level);
        for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
            stack.emplace_back(it->get(), level + 1);
    }
}

std::vector<TTreeNode *> TFileTree::PreOrder() const
{
    std::vector<TTreeNode *> nodes;
    nodes.reserve(size_t(count_));
    Walk([&nodes](TTreeNode *n, int) { nodes.push_back(n); });
    return nodes;
}

TTreeNode *TFileTree::NodeAt(int preOrderIndex) const
{
    if (preOrderIndex < 0 || preOrderIndex >= count_)
        return nullptr;
    // Builds the whole pre-order list on every call.
    return PreOrder()[size_t(preOrderIndex)];
}

QString NodePath(const TTreeNode *node)
{
    if (!node)
        return QString();
    QStringList names;
    // Labels are collected from node up to its root node, then joined in root-first order.
    for (const TTreeNode *p = node; p; p = p->Parent())
        names.prepend(p->Text());
    QString path = names.join(QLatin1Char('/'));
    if (node->IsDirectory())
        path += QLatin1Char('/');
    return path;
}

QString NodeFullPath(const TTreeNode *node)
{
    // Dereferences node, so it must not be null. DirPath and the label are joined with no
    // separator added.
    return node->Data() ? node->Data()->DirPath + node->Text() : QString();
}

void TFileTree::BuildPathIndex() const
{
    // Built once; adoptOne, release and pathChanged then keep it current, and Clear drops it.
    if (pathIndex_)
        return;
    pathIndex_ = std::make_unique<QHash<QString, TTreeNode *>>();
    pathIndex_->reserve(count_);
    Walk([this](TTreeNode *node, int) {
        const QString p = NodeFullPath(node);
        if (!p.isEmpty() && !pathIndex_->contains(p))
            pathIndex_->insert(p, node); // pre-order: the first wins
    });
}

TTreeNode *TFileTree::FindByPath(const QString &path) const
{
    // A blank or whitespace-only path finds nothing. Otherwise the exact index is tried first, and
    // the case-blind index is built by one pre-order walk only when the exact lookup misses.
    if (path.trimmed().isEmpty())
        return nullptr;
    BuildPathIndex();
    if (TTreeNode *node = pathIndex_->value(path))
        return node;
    if (!foldedPathIndex_) {
        foldedPathIndex_ = std::make_unique<QHash<QString, TTreeNode *>>();
        foldedPathIndex_->reserve(count_);
        Walk([this](TTreeNode *node, int) {
            const QString folded = NodeFullPath(node).toCaseFolded();
            if (!folded.isEmpty() && !foldedPathIndex_->contains(folded))
                foldedPathIndex_->insert(folded, node);
        });
    }
    return foldedPathIndex_->value(path.toCaseFolded());
}
