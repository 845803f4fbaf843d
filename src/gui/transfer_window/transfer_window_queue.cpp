// The upload list's popup menu.

#include "transfer_window/transfer_window.h"

#include "transfer_window/queue_commands.h"
#include "transfer_window/upload_queue_model.h"

#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace {

// Adds an entry under the given object name, the name by which the entry can be found with
// findChild.
QAction *QueueItem(QMenu *menu, const char *name, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

// selectedRows() gives rows in the order they were selected; sorting by row number gives the jobs
// in list order, so selecting row 5 and then row 2 yields the jobs of rows 2 and 5. Rows the model
// maps to no job are dropped, and no selection gives an empty list.
QList<TUploadJob *> Ttransform::SelectedJobs() const
{
    QModelIndexList rows = m_queue->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<TUploadJob *> jobs;
    for (const QModelIndex &row : rows)
        if (TUploadJob *job = m_queueModel->Job(row))
            jobs << job;
    return jobs;
}

void Ttransform::BuildQueuePopup()
{
    // Built once; each command below reads the selection only when it is triggered, so it acts on
    // the rows selected at that moment.
    m_queuePopup = new QMenu(this);
    m_queuePopup->setObjectName(QStringLiteral("PopupMenu3"));
    QAction *ascii = QueueItem(m_queuePopup, "pmASCII", QStringLiteral("文本模式"));
    ascii->setData(0);
    QAction *binary = QueueItem(m_queuePopup, "pmbinary", QStringLiteral("二进制模式"));
    binary->setData(1);
    m_queuePopup->addSeparator();
    QAction *restart = QueueItem(m_queuePopup, "pmrestartupload", QStringLiteral("重新上传"));
    QAction *resume = QueueItem(m_queuePopup, "pmreupload", QStringLiteral("续传"));
    m_queuePopup->addSeparator();
    QAction *selectAll = QueueItem(m_queuePopup, "pmselectall", QStringLiteral("全选"));
    QAction *success = QueueItem(m_queuePopup, "pmsetsuccess", QStringLiteral("标记为完成"));
    QMenu *remove = m_queuePopup->addMenu(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("pmdeletemain"));
    QAction *removeSelected = QueueItem(remove, "pmdelete", QStringLiteral("删除所选"));
    QAction *removeAll = QueueItem(remove, "pmdeleteall", QStringLiteral("全部删除"));
    QAction *removeDone = QueueItem(remove, "pmdelsuccess", QStringLiteral("删除已完成"));
    m_queuePopup->addSeparator();
    QAction *edit = QueueItem(m_queuePopup, "pmsetupmodi", QStringLiteral("修改..."));

    connect(ascii, &QAction::triggered, this, [this] { SetJobsKind(*m_run, SelectedJobs(), JobPutAscii); });
    connect(binary, &QAction::triggered, this, [this] { SetJobsKind(*m_run, SelectedJobs(), JobPutBinary); });
    connect(restart, &QAction::triggered, this, [this] { RestartJobs(*m_run, SelectedJobs()); });
    connect(resume, &QAction::triggered, this, [this] { ResumeJob(*m_run, SelectedJobs()); });
    // Select-all needs no job list and goes straight to the table view.
    connect(selectAll, &QAction::triggered, m_queue, &QTableView::selectAll);
    connect(success, &QAction::triggered, this, [this] { MarkJobsDone(*m_run, SelectedJobs()); });
    connect(removeSelected, &QAction::triggered, this, [this] { RemoveJobs(*m_run, SelectedJobs()); });
    connect(removeAll, &QAction::triggered, this, [this] { RemoveAllJobs(*m_run); });
    connect(removeDone, &QAction::triggered, this, [this] { RemoveDoneJobs(*m_run); });
    connect(edit, &QAction::triggered, this, [this] { pmeditExecute(); });

    // Enabled for the selection of the moment the menu opens.
    connect(m_queuePopup, &QMenu::aboutToShow, this, [=, this] {
        // QueueMenuFor decides from the number of selected jobs and the number of jobs in the
        // list; the row commands are switched as one group by RowCommands, the list-wide ones by
        // ListCommands, and the edit entry also needs the EditJobPaths hook.
        const TQueueMenuState state = QueueMenuFor(int(SelectedJobs().size()), m_run->Jobs().Count());
        for (QAction *a : {ascii, binary, restart, resume, success, removeSelected})
            a->setEnabled(state.RowCommands);
        for (QAction *a : {selectAll, removeAll, removeDone})
            a->setEnabled(state.ListCommands);
        edit->setEnabled(state.EditEntry && bool(m_hooks.EditJobPaths));
    });
}

void Ttransform::ShowQueueMenu(const QPoint &pos)
{
    // The list and the trees are not to be changed while a worker reads them.
    if (m_run->Busy())
        return;
    // pos is taken in the viewport's coordinates and mapped to global ones for popup(), which
    // returns at once.
    m_queuePopup->popup(m_queue->viewport()->mapToGlobal(pos));
}

void Ttransform::pmeditExecute()
{
    // Editing needs exactly one selected job; with none or several the entry does nothing.
    const QList<TUploadJob *> jobs = SelectedJobs();
    if (jobs.size() != 1 || !m_hooks.EditJobPaths)
        return;
    TUploadJob *job = jobs.first();
    QPointer<Ttransform> self(this);
    // The editor answers later through the callback; self turns null if the window is deleted
    // first, and the IndexOf check keeps paths from being set on a job no longer in the list.
    m_hooks.EditJobPaths(this, int(job->Kind), job->LocalPath(), job->RemotePath(),
                         [self, job](const QString &localPath, const QString &remotePath) {
                             // The row may have gone while the editor was open.
                             if (self && self->m_run->Jobs().IndexOf(job) >= 0)
                                 SetJobPaths(*self->m_run, job, localPath, remotePath);
                         });
}
