#include "sync/tree/file_tree.h"

#include <QCollator>

#include <algorithm>

namespace {

// QCollator initialises lazily and is not safe to share between threads.
const QCollator &caseBlindCollator()
{
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

} // namespace

int CompareNames(const QString &a, const QString &b)
{
    const int byLocale = caseBlindCollator().compare(a, b);
    if (byLocale != 0)
        return byLocale;
    return QString::compare(a, b, Qt::CaseInsensitive);
}

bool NameSortsBefore(const QString &a, const QString &b)
{
    const int r = CompareNames(a, b);
    if (r != 0)
        return r < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

TTreeNode *TTreeNode::Parent() const
{
    return parent_ && parent_->parent_ ? parent_ : nullptr;
}

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode *p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

bool TTreeNode::IsWithin(const TTreeNode *node) const
{
    for (const TTreeNode *p = this; p; p = p->Parent())
        if (p == node)
            return true;
    return false;
}

TFileTree::TFileTree() = default;

// Destruction does not call OnRemoving: whoever owns the tree and the
// holders of its nodes destroys them together.
TFileTree::~TFileTree() = default;

TTreeNode *TFileTree::parentOrRoot(const TTreeNode *parent) const
{
    return parent ? const_cast<TTreeNode *>(parent) : &root_;
}

void TFileTree::dropIndex(const TTreeNode *node)
{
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

void TFileTree::insertAt(TTreeNode *parent, size_t pos, std::unique_ptr<TTreeNode> node)
{
    TTreeNode *raw = node.get();
    raw->parent_ = parent;
    const bool atEnd = pos == parent->children_.size();
    parent->children_.insert(parent->children_.begin() + qsizetype(pos), std::move(node));
    for (size_t i = pos; i < parent->children_.size(); ++i)
        parent->children_[i]->row_ = int(i);
    ++count_;
    if (atEnd && parent->foldedIndex_) {
        // Appending keeps "first in sibling order" for names already there.
        const QString folded = FoldedName(raw->text_);
        if (!parent->foldedIndex_->contains(folded))
            parent->foldedIndex_->insert(folded, raw);
        if (!parent->exactIndex_->contains(raw->text_))
            parent->exactIndex_->insert(raw->text_, raw);
    } else {
        dropIndex(parent);
    }
}

TTreeNode *TFileTree::Add(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data, int image,
                          int selectedImage)
{
    auto node = std::make_unique<TTreeNode>();
    node->text_ = data ? data->FileName : QString();
    node->data_ = std::move(data);
    node->ImageIndex = image;
    node->SelectedIndex = selectedImage;
    TTreeNode *raw = node.get();
    TTreeNode *p = parentOrRoot(parent);
    insertAt(p, p->children_.size(), std::move(node));
    return raw;
}

TTreeNode *TFileTree::AddSorted(TTreeNode *parent, std::unique_ptr<TMyFtpFileInfo> data,
                                int image, int selectedImage)
{
    auto node = std::make_unique<TTreeNode>();
    node->text_ = data ? data->FileName : QString();
    node->data_ = std::move(data);
    node->ImageIndex = image;
    node->SelectedIndex = selectedImage;
    TTreeNode *raw = node.get();
    TTreeNode *p = parentOrRoot(parent);
    auto it = std::upper_bound(p->children_.begin(), p->children_.end(), raw->text_,
                               [](const QString &name, const std::unique_ptr<TTreeNode> &n) {
                                   return NameSortsBefore(name, n->text_);
                               });
    insertAt(p, size_t(it - p->children_.begin()), std::move(node));
    return raw;
}

void TFileTree::Remove(TTreeNode *node)
{
    if (!node)
        return;
    if (OnRemoving)
        OnRemoving(*this, node);
    int removed = 0;
    std::vector<const TTreeNode *> stack{node};
    while (!stack.empty()) {
        const TTreeNode *n = stack.back();
        stack.pop_back();
        ++removed;
        for (const auto &c : n->children_)
            stack.push_back(c.get());
    }
    TTreeNode *p = node->parent_;
    const size_t pos = size_t(node->row_);
    dropIndex(p);
    p->children_.erase(p->children_.begin() + qsizetype(pos));
    for (size_t i = pos; i < p->children_.size(); ++i)
        p->children_[i]->row_ = int(i);
    count_ -= removed;
}

void TFileTree::Clear()
{
    if (count_ > 0 && OnRemoving)
        OnRemoving(*this, nullptr);
    root_.children_.clear();
    dropIndex(&root_);
    count_ = 0;
}

void TFileTree::SetText(TTreeNode *node, const QString &text)
{
    node->text_ = text;
    dropIndex(node->parent_);
}

void TFileTree::sortBelow(TTreeNode *node)
{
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
    sortBelow(&root_);
}

TTreeNode *TFileTree::FindChild(const TTreeNode *parent, const QString &name) const
{
    const TTreeNode *p = parentOrRoot(parent);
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
    return PreOrder()[size_t(preOrderIndex)];
}

QString NodePath(const TTreeNode *node)
{
    if (!node)
        return QString();
    QStringList names;
    for (const TTreeNode *p = node; p; p = p->Parent())
        names.prepend(p->Text());
    QString path = names.join(QLatin1Char('/'));
    if (node->IsDirectory())
        path += QLatin1Char('/');
    return path;
}

void SetNodeImages(TTreeNode *node, TEntryOrigin origin)
{
    const bool dir = node->IsDirectory();
    switch (origin) {
    case TEntryOrigin::Own:
        node->ImageIndex = dir ? ImgDir : ImgFile;
        node->SelectedIndex = dir ? ImgDirOpen : ImgFile;
        break;
    case TEntryOrigin::Mirror:
        node->ImageIndex = dir ? ImgMirrorDir : ImgMirrorFile;
        node->SelectedIndex = dir ? ImgMirrorDirOpen : ImgMirrorFile;
        break;
    case TEntryOrigin::Skipped:
        node->ImageIndex = dir ? ImgSkipDir : ImgSkipFile;
        node->SelectedIndex = dir ? ImgSkipDirOpen : ImgSkipFile;
        break;
    }
}
