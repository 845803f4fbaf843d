/*
 * Serves a TFileTree's own nodes to views. Each index carries its node as the internal pointer,
 * and IndexOf builds an index from the row the node knows, so no lookup walks the tree. The
 * constructor subscribes to the tree's events and forwards each one to the matching begin/end call
 * of QAbstractItemModel. The token in listener_ keeps that subscription for the model's life. For
 * a sort, layoutAboutToChange and layoutChanged save the persistent indexes and then rebuild them
 * from the nodes they point at. data reads the node's fields per role and column.
 */
#include "sync/models/file_tree_model.h"

#include "sync/models/node_icons.h"

TFileTreeModel::TFileTreeModel(TFileTree &tree, QObject *parent)
    : QAbstractItemModel(parent), tree_(tree)
{
    TFileTreeEvents events;
    // A null parent is a root range: IndexOf turns it into the invalid index that the model uses
    // for the top level.
    events.AboutToInsert = [this](TFileTree &, TTreeNode *p, int first, int last) {
        beginInsertRows(IndexOf(p), first, last);
    };
    events.Inserted = [this](TFileTree &, TTreeNode *, int, int) { endInsertRows(); };
    events.AboutToRemove = [this](TFileTree &, TTreeNode *p, int first, int last) {
        beginRemoveRows(IndexOf(p), first, last);
    };
    events.Removed = [this](TFileTree &, TTreeNode *, int, int) { endRemoveRows(); };
    events.Changed = [this](TFileTree &, TTreeNode *p, int first, int last, unsigned) {
        const QModelIndex parentIndex = IndexOf(p);
        // Each column of rows first to last is refreshed; the tree's change mask is not used.
        Q_EMIT dataChanged(index(first, 0, parentIndex), index(last, ColumnCount - 1, parentIndex));
    };
    events.LayoutAboutToChange = [this](TFileTree &) { layoutAboutToChange(); };
    events.LayoutChanged = [this](TFileTree &) { layoutChanged(); };
    events.AboutToReset = [this](TFileTree &) { beginResetModel(); };
    events.Reset = [this](TFileTree &) { endResetModel(); };
    listener_ = tree_.Listen(std::move(events));
}

TTreeNode *TFileTreeModel::Node(const QModelIndex &index) const
{
    // An invalid index yields nullptr, which index() and rowCount() read as "the roots".
    return index.isValid() ? static_cast<TTreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex TFileTreeModel::IndexOf(const TTreeNode *node, int column) const
{
    if (!node)
        return {};
    // The row comes from the node itself; the const_cast is needed only because createIndex stores
    // a non-const pointer.
    return createIndex(node->Row(), column, const_cast<TTreeNode *>(node));
}

QModelIndex TFileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 has children, so a parent from another column gives no rows. A row past the
    // end, such as row 3 under a node with 2 children, is rejected below.
    if (row < 0 || column < 0 || column >= ColumnCount || parent.column() > 0)
        return {};
    const TTreeNode *p = Node(parent);
    const int rows = p ? p->ChildCount() : tree_.RootCount();
    if (row >= rows)
        return {};
    return createIndex(row, column, p ? p->Child(row) : tree_.Root(row));
}

QModelIndex TFileTreeModel::parent(const QModelIndex &child) const
{
    const TTreeNode *node = Node(child);
    // A node whose parent is null maps to the invalid index, so top-level rows report no parent.
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TFileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const TTreeNode *p = Node(parent);
    return p ? p->ChildCount() : tree_.RootCount();
}

int TFileTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool TFileTreeModel::hasChildren(const QModelIndex &parent) const
{
    // This goes through rowCount, so an empty directory shows no expander and the column rule
    // holds here too.
    return rowCount(parent) > 0;
}

QVariant TFileTreeModel::data(const QModelIndex &index, int role) const
{
    const TTreeNode *node = Node(index);
    if (!node)
        return {};
    const TMyFtpFileInfo *info = node->Data();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnName:
            return node->Text();
        case ColumnSize:
            // Size is shown only for files that have data; directories and nodes without data show
            // blank.
            return info && !info->IsDirectory ? QVariant(info->Size) : QVariant();
        case ColumnDate:
            return info ? info->DateText : QString();
        }
        return {};
    case MarkRole:
        return int(node->Mark());
    case OriginRole:
        return int(node->Origin());
    case ImageRole:
        return NodeImageIndex(node);
    case SelectedImageRole:
        return NodeImageIndex(node, true);
    case MarkImageRole:
        return MarkImageIndex(node->Mark());
    case PathRole:
        return NodePath(node);
    }
    return {};
}

QVariant TFileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnName:
        return QStringLiteral("Name");
    case ColumnSize:
        return QStringLiteral("Size");
    case ColumnDate:
        return QStringLiteral("Date");
    }
    return {};
}

void TFileTreeModel::layoutAboutToChange()
{
    // Nodes keep their addresses through a sort: the persistent indexes
    // follow them by their internal pointers.
    Q_EMIT layoutAboutToBeChanged();
    // The indexes are saved before the sort, while their nodes still sit at the old rows.
    layoutFrom_ = persistentIndexList();
}

void TFileTreeModel::layoutChanged()
{
    QModelIndexList to;
    to.reserve(layoutFrom_.size());
    // Each saved index is rebuilt from its node's new row in the same column. For example, a node
    // at row 5 that sorts first becomes row 0.
    for (const QModelIndex &from : std::as_const(layoutFrom_))
        to.append(IndexOf(Node(from), from.column()));
    changePersistentIndexList(layoutFrom_, to);
    layoutFrom_.clear();
    Q_EMIT QAbstractItemModel::layoutChanged();
}
