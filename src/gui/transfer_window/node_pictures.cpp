/*
 * Draws the transfer window's 16-pixel pictures with QPainter and caches them. NodePicture draws
 * and keeps one picture per tree image number. NodeIcon and JobIcon join two such pictures side by
 * side into a 32 by 16 icon, with the state on the left. TTreePictureModel puts NodeIcon on column
 * 0 of a tree model and passes in-place renames to its Renamed callback without changing the tree.
 */
#include "transfer_window/node_pictures.h"

#include "sync/jobs/job.h"
#include "sync/models/file_tree_model.h"
#include "sync/models/node_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int Side = 16;

// A folder is a 13 by 10 body with a 5 by 2 tab on top, outlined in a darker shade of the fill. An
// open folder adds a lighter slanted flap over the body.
void Folder(QPainter &p, const QColor &fill, bool open)
{
    p.setPen(fill.darker(180));
    p.setBrush(fill);
    p.drawRect(1, 4, 13, 10);
    p.drawRect(1, 2, 5, 2);
    if (open) {
        p.setBrush(fill.lighter(130));
        QPolygon flap;
        flap << QPoint(3, 7) << QPoint(15, 7) << QPoint(13, 14) << QPoint(1, 14);
        p.drawPolygon(flap);
    }
}

void Page(QPainter &p, const QColor &fill)
{
    p.setPen(QColor(90, 90, 90));
    p.setBrush(fill);
    QPolygon page;
    page << QPoint(3, 1) << QPoint(10, 1) << QPoint(13, 4) << QPoint(13, 14) << QPoint(3, 14);
    p.drawPolygon(page);
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
}

void Cross(QPainter &p, const QColor &colour)
{
    p.setPen(QPen(colour, 2));
    p.drawLine(8, 8, 14, 14);
    p.drawLine(14, 8, 8, 14);
}

// The arrow is a seven-point polygon with a head across the full width and a 4-pixel-wide shaft;
// the down arrow is the same shape flipped vertically.
void Arrow(QPainter &p, const QColor &colour, bool up)
{
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    QPolygon a;
    if (up)
        a << QPoint(8, 1) << QPoint(14, 8) << QPoint(10, 8) << QPoint(10, 14) << QPoint(6, 14)
          << QPoint(6, 8) << QPoint(2, 8);
    else
        a << QPoint(8, 14) << QPoint(14, 7) << QPoint(10, 7) << QPoint(10, 1) << QPoint(6, 1)
          << QPoint(6, 7) << QPoint(2, 7);
    p.drawPolygon(a);
}

void Check(QPainter &p, const QColor &colour)
{
    p.setPen(QPen(colour, 2));
    p.drawLine(3, 8, 7, 12);
    p.drawLine(7, 12, 13, 3);
}

QPixmap Draw(int image)
{
    // The pixmap starts transparent, so only the drawn shapes cover what lies behind the icon.
    QPixmap pm(Side, Side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor yellow(240, 200, 80), blue(120, 160, 230), grey(170, 170, 170);
    switch (image) {
    case ImgDir: Folder(p, yellow, false); break;
    case ImgDirOpen: Folder(p, yellow, true); break;
    case ImgFile: Page(p, Qt::white); break;
    case 3: Arrow(p, QColor(240, 150, 40), true); break;  // replace
    case 4: Arrow(p, QColor(60, 170, 60), true); break;   // upload
    case 6: Cross(p, QColor(200, 30, 30)); break;         // delete
    case 7: Check(p, QColor(40, 140, 40)); break;         // same
    case ImgMirrorDir: Folder(p, blue, false); break;
    case ImgMirrorDirOpen: Folder(p, blue, true); break;
    case ImgMirrorFile: Page(p, blue.lighter(140)); break;
    case ImgSkipDir: Folder(p, grey, false); Cross(p, QColor(160, 40, 40)); break;
    case ImgSkipDirOpen: Folder(p, grey, true); Cross(p, QColor(160, 40, 40)); break;
    case ImgSkipFile: Page(p, grey.lighter(130)); Cross(p, QColor(160, 40, 40)); break;
    // An unknown number ends the painter and gives a null pixmap. NodePicture still caches it, and
    // Pair leaves that half blank.
    default:
        p.end();
        return QPixmap();
    }
    p.end();
    return pm;
}

QPixmap JobKindPicture(int kind)
{
    switch (kind) {
    case JobDelete: return NodePicture(6);
    case JobRemoveDir: {
        // Painting on this copy of the cached pixmap leaves the cached picture as it was, since a
        // shared QPixmap detaches when painted on.
        QPixmap pm = NodePicture(ImgDir);
        QPainter p(&pm);
        Cross(p, QColor(200, 30, 30));
        return pm;
    }
    case JobMakeDir: return NodePicture(ImgDir);
    case JobPutAscii: {
        QPixmap pm = NodePicture(ImgFile);
        QPainter p(&pm);
        p.setPen(QColor(40, 40, 160));
        // Three lines at y 6, 9 and 12 mark the page as text.
        for (int y = 6; y <= 12; y += 3)
            p.drawLine(5, y, 11, y);
        return pm;
    }
    default: return NodePicture(ImgFile);
    }
}

QPixmap JobStatePicture(int state)
{
    QPixmap pm(Side, Side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case JobRunning: Arrow(p, QColor(60, 120, 220), true); break;
    case JobDone: Check(p, QColor(40, 140, 40)); break;
    case JobFailed: Cross(p, QColor(200, 30, 30)); break;
    case JobResume:
        p.setPen(QColor(200, 130, 20));
        p.setBrush(QColor(240, 170, 40));
        p.drawRect(3, 3, 3, 10);
        p.drawRect(9, 3, 3, 10);
        break;
    default: break; // waiting: blank
    }
    return pm;
}

QIcon Pair(const QPixmap &left, const QPixmap &right)
{
    QPixmap pm(2 * Side, Side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // A null picture leaves its half transparent, so the right-hand picture still sits at x 16
    // when there is no state.
    if (!left.isNull())
        p.drawPixmap(0, 0, left);
    if (!right.isNull())
        p.drawPixmap(Side, 0, right);
    p.end();
    return QIcon(pm);
}

} // namespace

QPixmap NodePicture(int image)
{
    // Each image number is drawn once; later calls return the stored pixmap.
    static QHash<int, QPixmap> cache;
    auto it = cache.find(image);
    if (it == cache.end())
        it = cache.insert(image, Draw(image));
    return *it;
}

QIcon NodeIcon(int image, int markImage, int selectedImage)
{
    static QHash<int, QIcon> cache;
    // The three numbers are packed into one key, with 1 added so that mark -1 gives 0. For
    // example, image 2, selected -1 and mark -1 give (128 - 1) * 64 + 0 = 8128.
    const int key = (image * 64 + selectedImage) * 64 + markImage + 1;
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QPixmap mark = markImage >= 0 ? NodePicture(markImage) : QPixmap();
        QIcon icon = Pair(mark, NodePicture(image));
        // A selected image that differs from the normal one is added for the Selected mode, so a
        // chosen folder shows open; the mark stays the same.
        if (selectedImage >= 0 && selectedImage != image)
            icon.addPixmap(Pair(mark, NodePicture(selectedImage)).pixmap(2 * Side, Side), QIcon::Selected);
        it = cache.insert(key, icon);
    }
    return *it;
}

QIcon JobIcon(int kind, int state)
{
    static QHash<int, QIcon> cache;
    // Kind and state share one key; for example, kind 2 and state 1 give 129.
    const int key = kind * 64 + state;
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, Pair(JobStatePicture(state), JobKindPicture(kind)));
    return *it;
}

QVariant TTreePictureModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0) {
        const QModelIndex source = mapToSource(index);
        return NodeIcon(source.data(TFileTreeModel::ImageRole).toInt(),
                        source.data(TFileTreeModel::MarkImageRole).toInt(),
                        source.data(TFileTreeModel::SelectedImageRole).toInt());
    }
    return QIdentityProxyModel::data(index, role);
}

TTreeNode *TTreePictureModel::Node(const QModelIndex &index) const
{
    // A source that is not a TFileTreeModel yields null.
    const auto *tree = qobject_cast<const TFileTreeModel *>(sourceModel());
    return tree ? tree->Node(mapToSource(index)) : nullptr;
}

Qt::ItemFlags TTreePictureModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    // Names become editable only while CanRename is set and accepts the node.
    if (index.column() == 0 && CanRename && CanRename(Node(index)))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TTreePictureModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 0)
        return false;
    TTreeNode *node = Node(index);
    // Renamed is called only when the name has changed. False is returned in every case, so the
    // model keeps the old text until the tree itself changes.
    if (node && Renamed && value.toString() != node->Text())
        Renamed(node, value.toString());
    return false;
}
