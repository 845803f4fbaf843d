// The two trees and the queue: selection that follows the other side,
// expand and collapse.

#include "transfer_window/transfer_window.h"

#include "transfer_window/node_pictures.h"
#include "transfer_window/upload_queue_model.h"

#include "sync/compare/compare_paths.h"
#include "sync/jobs/job.h"
#include "sync/models/file_tree_model.h"
#include "sync/run/upload_run.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>

#include <QScopedValueRollback>

#include "sync/tree/my_ftp_file_info.h"

// Keeps the local tree, the server tree and the upload queue pointing at matching entries, expands
// or collapses the active tree, and drives the hover file-info tip. Each tree view shows a
// TTreePictureModel proxy over a TFileTreeModel, so every node lookup maps indexes through the
// proxy; SelectedNode and SelectNode do that mapping in each direction. A selection change in one
// tree or in the queue selects the counterparts elsewhere. m_syncingSelection is set by a scoped
// rollback for the length of that work and stops the selection signals it causes from echoing
// back. HoverAt records the hovered index and tip position and starts Timer1, ShowFileInfo passes
// the node's data to the ShowFileInfo hook, and HideFileInfo stops the timer and forgets the
// index.
TTreeNode *Ttransform::SelectedNode(QTreeView *tree) const
{
    const auto *pictures = static_cast<const TTreePictureModel *>(tree->model());
    const auto *model = static_cast<const TFileTreeModel *>(pictures->sourceModel());
    return model->Node(pictures->mapToSource(tree->currentIndex()));
}

void Ttransform::SelectNode(QTreeView *tree, TTreeNode *node)
{
    // A null counterpart, when the other side has no matching entry, leaves that tree's selection
    // as it is.
    if (!node)
        return;
    auto *pictures = static_cast<TTreePictureModel *>(tree->model());
    const auto *model = static_cast<const TFileTreeModel *>(pictures->sourceModel());
    const QModelIndex index = pictures->mapFromSource(model->IndexOf(node));
    // An index the proxy cannot place comes back invalid and leaves the selection untouched.
    if (!index.isValid())
        return;
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    tree->scrollTo(index);
}

void Ttransform::TreeSelectionChanged(bool local)
{
    // A worker compares the trees: looking a name up would race with it.
    if (m_syncingSelection || m_run->Busy())
        return;
    // Selecting in the other tree fires that tree's own selection signal. The guard is reset when
    // this returns, and until then it makes that call stop at the check above instead of bouncing
    // back.
    QScopedValueRollback<bool> guard(m_syncingSelection, true);
    QTreeView *from = local ? m_localTree : m_remoteTree;
    QTreeView *to = local ? m_remoteTree : m_localTree;
    const TTreeNode *node = SelectedNode(from);
    if (!node)
        return;
    // The counterpart is searched in the opposite side's tree: a local selection looks in the
    // run's remote tree, and a remote selection looks in the local tree.
    SelectNode(to, FindCounterpart(local ? m_run->RemoteTree() : m_run->LocalTree(), node));
}

void Ttransform::QueueSelectionChanged()
{
    const QModelIndexList rows = m_queue->selectionModel()->selectedRows();
    // Only a single selected row drives the trees; with several rows or none, both trees keep
    // their selection.
    if (rows.size() != 1 || m_syncingSelection)
        return;
    QScopedValueRollback<bool> guard(m_syncingSelection, true);
    if (const TUploadJob *job = m_queueModel->Job(rows.first())) {
        SelectNode(m_localTree, job->LocalNode);
        SelectNode(m_remoteTree, job->RemoteNode);
    }
}

void Ttransform::ExpandAll(bool expand)
{
    QTreeView *tree = m_localActive ? m_localTree : m_remoteTree;
    if (expand)
        tree->expandAll();
    else
        tree->collapseAll();
}

void Ttransform::HoverAt(QTreeView *tree, const QPoint &pos)
{
    if (!m_hooks.ShowFileInfo)
        return;
    const QModelIndex index = tree->indexAt(pos);
    // Only over the label or the icon, not the blank rest of the row.
    const QRect item = index.isValid() ? tree->visualRect(index) : QRect();
    if (!item.contains(pos)) {
        HideFileInfo();
        return;
    }
    // Moving within the same item keeps the pending timer running rather than restarting it.
    if (QModelIndex(m_hovered) == index)
        return;
    HideFileInfo();
    m_hovered = index;
    // The tip position is the cursor in global coordinates, moved 10 pixels right and 10 pixels
    // down.
    m_hoverPos = tree->viewport()->mapToGlobal(pos) + QPoint(10, 10);
    Timer1.start();
}

void Ttransform::HideFileInfo()
{
    Timer1.stop();
    // The hide hook runs only while an index is recorded, so repeated calls after that only stop
    // the timer.
    if (m_hovered.isValid() && m_hooks.HideFileInfo)
        m_hooks.HideFileInfo(this);
    m_hovered = QPersistentModelIndex();
}

void Ttransform::ShowFileInfo()
{
    Timer1.stop();
    // The model of an invalidated persistent index is null, so qobject_cast gives null and a
    // removed row shows no tip.
    const auto *pictures = qobject_cast<const TTreePictureModel *>(m_hovered.model());
    const TTreeNode *node = pictures ? pictures->Node(m_hovered) : nullptr;
    if (!node || !node->Data() || !m_hooks.ShowFileInfo)
        return;
    const TMyFtpFileInfo &data = *node->Data();
    TFileInfoText info;
    info.Name = node->Text();
    info.Size = data.Size;
    info.DateText = data.DateText;
    info.DirPath = data.DirPath;
    info.IsDirectory = data.IsDirectory;
    m_hooks.ShowFileInfo(this, info, m_hoverPos);
}
