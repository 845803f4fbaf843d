/*
 * Builds the callbacks a transfer window uses to reach dialogs and the main window. Each callback
 * that needs the main window holds it through a guarded pointer, so once the main window is
 * destroyed that callback does nothing. The transfer window itself is reached through a shared
 * slot that is filled in after construction. Dialogs are created on the heap, delete themselves on
 * close and report back through the given completion callbacks.
 */
#include "main_window/transfer_wiring.h"

#include "common/message_boxes.h"
#include "entry_editor/modi_form.h"
#include "file_info/show_file_info.h"
#include "lang/string_table.h"
#include "main_window/engine_tree_source.h"
#include "main_window/main_window.h"
#include "password_prompt/password_dlg.h"
#include "platform/file_operation.h"
#include "report_viewer/report_form.h"
#include "site_dialog/site_dialog.h"
#include "site_dialog/site_dialog_owner.h"
#include "sync/run/upload_run.h"
#include "transfer_window/transfer_window.h"

namespace {

// The site dialog opened from a transfer window: its skip lists can be
// browsed in that site's trees.
class TTransferSiteOwner : public TSiteDialogOwner
{
public:
    // Holds the main window through a guarded pointer, so once the main window is gone the name
    // list comes back empty and reloads are skipped. The tree source is built from the transfer
    // window's site.
    TTransferSiteOwner(TForm1 *main, const TSiteInfo &site) : m_main(main), m_source(site) {}
    bool IsTransferWindow() const override { return true; }
    TSelectTreeSource *SelectTreeSource() override { return &m_source; }
    QStringList SiteNamesInListOrder() const override
    {
        return m_main ? m_main->SiteNamesInListOrder() : QStringList();
    }
    void ReloadSiteList() override
    {
        if (m_main)
            m_main->LoadSites();
    }

private:
    QPointer<TForm1> m_main;
    TEngineTreeSource m_source;
};

} // namespace

TTransferHooks ProgramTransferHooks(TForm1 *main, std::shared_ptr<QPointer<Ttransform>> window)
{
    QPointer<TForm1> mainWindow(main);
    TTransferHooks hooks;

    hooks.AskPassword = [](QWidget *w, const TCredentials &, TCredentialsAnswer answer) {
        auto *t = qobject_cast<Ttransform *>(w);
        // A widget that is not a transfer window has no site to prompt for, so the request is
        // answered as cancelled.
        if (!t) {
            answer(std::nullopt);
            return;
        }
        // The prompt saves the site itself when asked to.
        AskLogin(w, &t->Run().Site(), [answer](const TCredentials &given) {
            // An empty user name counts as a cancelled prompt; a given login is passed on with
            // SavePassword always cleared.
            if (given.User.isEmpty()) {
                answer(std::nullopt);
                return;
            }
            TCredentials login = given;
            login.SavePassword = false;
            answer(login);
        });
    };

    hooks.EditSite = [mainWindow](QWidget *w, const QString &siteName, TSiteEdited done) {
        auto *t = qobject_cast<Ttransform *>(w);
        // The dialog keeps only a raw pointer to its owner, so the shared owner is captured in the
        // finished handler to live as long as the dialog. Without a transfer window, an empty site
        // is used.
        auto owner = std::make_shared<TTransferSiteOwner>(mainWindow.data(),
                                                          t ? t->Run().Site() : TSiteInfo());
        auto *dialog = new TSiteDialog(owner.get(), w);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->SetOldName(siteName);
        QObject::connect(dialog, &QDialog::finished, dialog, [owner, done](int result) {
            done(result == QDialog::Accepted);
        });
        dialog->open();
    };

    hooks.Monitors = [window, mainWindow](bool on, const QString &localPath, const QString &mirrorDir) {
        // The slot is empty until the window is constructed, and the guarded pointers clear once
        // either window is destroyed; calls in those gaps are dropped.
        if (mainWindow && *window)
            mainWindow->SetMonitors(*window, on, localPath, mirrorDir);
    };

    hooks.DeleteLocal = [](QWidget *w, const QString &path) {
        TFileOperation op;
        op.Mode = foDelete;
        op.Options = {fofAllowUndo, fofRenameOnCollision, fofSimpleProgress};
        op.Source = path;
        op.Title = QString::fromUtf8(u8"删除文件");
        // Success returns true; any other result shows the delete error with the path and returns
        // false.
        if (op.Execute() == FileOpOk)
            return true;
        ErrorBox(w, StrFormat(STR_DELFILE, {path}));
        return false;
    };

    hooks.ShowFileInfo = [mainWindow](QWidget *, const TFileInfoText &info, const QPoint &pos) {
        if (mainWindow)
            mainWindow->FileInfoPopup()->ShowInfo(info.Name, info.Size, info.DateText, info.DirPath, pos);
    };
    hooks.HideFileInfo = [mainWindow](QWidget *) {
        if (mainWindow)
            mainWindow->FileInfoPopup()->hide();
    };

    hooks.EditJobPaths = [](QWidget *w, int editMode, const QString &local, const QString &remote,
                            TPathsEdited done) {
        auto *form = new Tmodiform(w);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->SetEditMode(editMode);
        form->SetLocalText(local);
        form->SetRemoteText(remote);
        // Only acceptance calls done, with the edited texts; a cancel calls nothing.
        QObject::connect(form, &QDialog::accepted, form, [form, done] { done(form->LocalText(), form->RemoteText()); });
        form->open();
    };

    hooks.ShowSiteList = [mainWindow](QWidget *) {
        if (mainWindow)
            mainWindow->RestoreFromTray();
    };
    hooks.ShowReport = [mainWindow](const QString &file, const QString &title) {
        ShowReport(mainWindow.data(), file, title);
    };
    hooks.Closed = [mainWindow](QWidget *w) {
        if (mainWindow)
            mainWindow->RemoveSiteWindow(qobject_cast<Ttransform *>(w));
    };
    hooks.CheckFinished = [mainWindow](QWidget *) {
        if (mainWindow)
            mainWindow->CheckFinished();
    };
    hooks.SitesChanged = [mainWindow] {
        if (mainWindow)
            mainWindow->LoadSites();
    };
    return hooks;
}
