// Renaming entries of either tree and deleting local ones.

#include "transfer_window/transfer_window.h"

#include "common/message_boxes.h"
#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/compare/compare_paths.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"
#include "sync/tree/file_tree.h"

#include <QDir>
#include <QPushButton>

namespace {

QString LocalDirOf(const TTreeNode *node)
{
    return node && node->Data() ? node->Data()->DirPath : QString();
}

} // namespace

bool Ttransform::CanRename(bool local, const TTreeNode *node) const
{
    if (!node || !node->Data() || m_renameBox || m_run->Busy())
        return false;
    if (local)
        return true;
    // A rename is one FTP command: not while the session does other work.
    return m_run->Ftp().LoggedIn() && !m_run->Ftp().Busy() && !m_run->Uploading();
}

void Ttransform::RenameRequested(bool local, TTreeNode *node, const QString &newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty() || name.contains(u'/') || !CanRename(local, node))
        return;
    const QString oldName = node->Text();
    auto *box = new QMessageBox(QMessageBox::Question, windowTitle(), StrFormat(STR_RENAME, {oldName, name}),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("renamequestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = box->addButton(Str(STR_OK), QMessageBox::AcceptRole);
    ok->setObjectName(QLatin1String(MessageOkButtonName));
    QPushButton *cancel = box->addButton(Str(STR_CANCEL), QMessageBox::RejectRole);
    cancel->setObjectName(QLatin1String(MessageCancelButtonName));
    box->setDefaultButton(ok);
    box->setEscapeButton(cancel);
    // The node may go while the box is open (a rescan, a listing): the
    // rename is then done by path, from what was asked.
    const QString dir = local ? LocalDirOf(node) : RemoteDirOf(m_run->Site().RemotePath(), node);
    QPointer<Ttransform> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, ok, local, dir, oldName, name] {
        if (!self)
            return;
        self->m_renameBox = nullptr; // the box goes later, the question now
        if (box->clickedButton() == ok)
            self->Rename(local, dir, oldName, name);
    });
    m_renameBox = box;
    box->open();
}

void Ttransform::Rename(bool local, QString dir, const QString &oldName, const QString &newName)
{
    if (local) {
        MonitorsOn(false);
        if (!QDir().rename(dir + oldName, dir + newName))
            OpenBox(QMessageBox::Critical, Str(STR_FileWrite) + QStringLiteral(" ") + dir + oldName, "errorbox");
        m_run->ScanLocalInBackground();
        MonitorsOn(true);
        return;
    }
    dir.replace(u'\\', u'/');
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // The label shows the old name until the server is listed again.
    if (m_run->Ftp().LoggedIn() && !m_run->Ftp().Busy())
        m_run->Ftp().Rename(dir + oldName, dir + newName);
}

void Ttransform::DeleteLocalNode(TTreeNode *node)
{
    if (!node || !node->Data() || !m_hooks.DeleteLocal)
        return;
    const QString path = node->Data()->DirPath + node->Text();
    MonitorsOn(false);
    if (!m_hooks.DeleteLocal(this, path)) {
        OpenBox(QMessageBox::Critical, StrFormat(STR_DELFILE, {path}), "errorbox");
    } else {
        if (TUploadJob *job = m_run->Jobs().FindByLocalPath(path))
            job->LocalNode = nullptr;
        m_run->LocalTree().Remove(node);
    }
    MonitorsOn(true);
}
