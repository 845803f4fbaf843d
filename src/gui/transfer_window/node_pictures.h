#pragma once

// The pictures of the transfer window's lists, drawn once in code: the tree
// images (numbers of sync/models/node_icons.h), the mark (state) images and
// the job kinds and states of the upload list.

#include <QIcon>
#include <QIdentityProxyModel>
#include <QPixmap>

#include <functional>

// The picture of an image number; a null pixmap for an unknown number.
QPixmap NodePicture(int image);
// A node's image with its state image to the left (blank when mark is -1);
// a selected node shows selectedImage instead (an open folder).
QIcon NodeIcon(int image, int markImage, int selectedImage = -1);
// A job row's picture: its kind, and its state to the left.
QIcon JobIcon(int kind, int state);

class TTreeNode;

// Puts NodeIcon on column 0 of a TFileTreeModel as its decoration, and
// lets a view edit a node's name: the edit is handed to Renamed and the
// tree itself is left alone (a rename on disk or on the server changes it
// when it is done).
class TTreePictureModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    std::function<bool(const TTreeNode *node)> CanRename;
    std::function<void(TTreeNode *node, const QString &newName)> Renamed;

    TTreeNode *Node(const QModelIndex &index) const;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
};
