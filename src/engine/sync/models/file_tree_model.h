#pragma once

// A thin item model over a TFileTree: the tree's own nodes, not a copy.
//
// Each index carries its node as the internal pointer; nodes never move in
// memory and know their row, so index() and parent() are O(1), and the
// tree's notifications map one to one onto the model's (row ranges per
// parent, layout for Sort, reset for Clear). Columns: name, size, date.
// The model must not outlive its tree.

#include <QAbstractItemModel>

#include "sync/tree/file_tree.h"

class TFileTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum TColumn { ColumnName, ColumnSize, ColumnDate, ColumnCount };
    enum TRole {
        MarkRole = Qt::UserRole + 1, // TNodeMark as int
        OriginRole,                  // TEntryOrigin as int
        ImageRole,                   // NodeImageIndex
        SelectedImageRole,           // NodeImageIndex, selected
        MarkImageRole,               // MarkImageIndex
        PathRole,                    // NodePath
    };

    explicit TFileTreeModel(TFileTree &tree, QObject *parent = nullptr);

    TFileTree &Tree() const { return tree_; }
    TTreeNode *Node(const QModelIndex &index) const;    // O(1)
    QModelIndex IndexOf(const TTreeNode *node, int column = 0) const; // O(1)

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override; // O(1)
    QModelIndex parent(const QModelIndex &child) const override;                          // O(1)
    int rowCount(const QModelIndex &parent = {}) const override;                          // O(1)
    int columnCount(const QModelIndex &parent = {}) const override;                       // O(1)
    bool hasChildren(const QModelIndex &parent = {}) const override;                      // O(1)
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;   // O(1), PathRole O(depth)
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void layoutAboutToChange();
    void layoutChanged();

    TFileTree &tree_;
    TListenerToken listener_;
    QModelIndexList layoutFrom_;
};
