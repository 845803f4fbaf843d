#pragma once

// Ttransform: the window of one open site. It owns the site's upload run
// (site record, FTP component, both trees, the upload list) and turns the
// user's actions into calls of the run; what the run reports comes back
// through its events only, so nothing here waits: questions are answered
// from the handlers of boxes opened without a nested event loop.
//
// Pieces that belong to other windows (password prompt, site dialog,
// directory monitors, the main window) are reached through TTransferHooks.

#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "sync/run/run_events.h"
#include "transfer_window/remembered_settings.h"
#include "transfer_window/transfer_buttons.h"
#include "transfer_window/transfer_hooks.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeView;
class TFileTreeModel;
class TJobListModel;
class TTreePictureModel;
class TUploadQueueModel;
class TUploadRun;
class TTreeNode;
struct TMessageLine;
struct TMFtpCertificate;

class Ttransform : public QMainWindow
{
    Q_OBJECT
public:
    // Opens the site named siteName (OpenSiteName of the main window).
    explicit Ttransform(const QString &siteName, TTransferHooks hooks = {}, QWidget *parent = nullptr);
    ~Ttransform() override;

    TUploadRun &Run() { return *m_run; }
    QString SiteName() const { return m_siteName; }

    // Reads the site again: local tree, upload list, headers, caption, monitors.
    void FullReload();
    void SetStatus(const QString &text);
    void SetButtons(TButtonState state);
    TTransferButtons Buttons() const { return m_buttons; }
    // The scheduler's entry point: connect and run without boxes.
    void StartAutoRun(bool compare);
    // A directory monitor saw a change.
    void LocalDirectoryChanged();

    // The rate graph as drawn so far.
    const QImage &RateImage() const { return m_rateImage; }
    // The open delete confirmation, if any.
    QMessageBox *DeleteQuestion() const { return m_deleteBox; }
    // The open rename confirmation, if any.
    QMessageBox *RenameQuestion() const { return m_renameBox; }

    // The tree the expand and collapse commands act on.
    bool LocalTreeActive() const { return m_localActive; }
    void SetActiveTree(bool local);

protected:
    void closeEvent(QCloseEvent *event) override;

public:
    // Connected, or an operation or the upload list under way.
    bool InSession() const;
    // How long closing waits for the server to see the session off.
    static constexpr int CloseGraceMs = 10000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // transfer_window.cpp: layout
    void BuildActions();
    void SetBuiltinHints();
    void BuildMenus();
    void BuildToolBar();
    void BuildTrees(QWidget *upper);
    QWidget *BuildTreePane(QTreeView *&tree, QLabel *&header, QToolButton *&refresh, const char *treeName,
                           const char *headerName, const char *refreshName);
    void BuildLower(QWidget *lower);
    void BuildStatusBar();
    void BuildPopups();
    void BuildQueuePopup();
    void UpdateHeaders();
    void ApplyButtons();

    // transfer_window_run.cpp: the run's events and the actions that drive it
    void WireRun();
    void AddMessageLine(const TMessageLine &line);
    void RunFinished(const TUploadRun &run, const TRunResult &result);
    void AskDelete(TUploadJob *job, const QString &question);
    void OpenBox(int icon, const QString &text, const char *name);
    // A file of the site could not be written: said once per file.
    void FileError(const QString &fileName);
    void AskCertificate(const TMFtpCertificate &certificate);
    void EndSessionThenClose();
    void DrawRateValue(double bytesPerSecond);
    void ClearRateGraph();
    void actconnectExecute();
    void actcompareupExecute();
    void actuploadExecute();
    void actabortExecute();
    void actdisconnectExecute();
    void actsitemanExecute();
    void SiteEdited(bool accepted);
    void actclearlogExecute();
    void actsitemapExecute();
    void actreportExecute();
    void RefreshLocal();
    void RefreshRemote();
    void MonitorsOn(bool on);

    // transfer_window_trees.cpp: selection, expand/collapse
    TTreeNode *SelectedNode(QTreeView *tree) const;
    void SelectNode(QTreeView *tree, TTreeNode *node);
    void TreeSelectionChanged(bool local);
    void QueueSelectionChanged();
    void ExpandAll(bool expand);

    // transfer_window_files.cpp: renames and local deletes
    bool CanRename(bool local, const TTreeNode *node) const;
    void RenameRequested(bool local, TTreeNode *node, const QString &newName);
    void Rename(bool local, QString dir, const QString &oldName, const QString &newName);
    void DeleteLocalNode(TTreeNode *node);

    // The file information popup over the trees.
    void HoverAt(QTreeView *tree, const QPoint &pos);
    void HideFileInfo();
    void ShowFileInfo();

    // transfer_window_queue.cpp: the upload list's popup
    QList<TUploadJob *> SelectedJobs() const;
    void ShowQueueMenu(const QPoint &pos);
    void pmeditExecute();

    QString m_siteName;
    TTransferHooks m_hooks;
    std::unique_ptr<TUploadRun> m_run;
    TRunAttachment m_attachment;

    TFileTreeModel *m_localModel = nullptr;
    TFileTreeModel *m_remoteModel = nullptr;
    TTreePictureModel *m_localPictures = nullptr;
    TTreePictureModel *m_remotePictures = nullptr;
    TJobListModel *m_jobModel = nullptr;
    TUploadQueueModel *m_queueModel = nullptr;

    QTreeView *m_localTree = nullptr;
    QTreeView *m_remoteTree = nullptr;
    QLabel *m_localHeader = nullptr;
    QLabel *m_remoteHeader = nullptr;
    QToolButton *m_localRefresh = nullptr;
    QToolButton *m_remoteRefresh = nullptr;
    QTabWidget *m_pages = nullptr;
    QPlainTextEdit *m_messages = nullptr;
    QTableView *m_queue = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_pendingText = nullptr;
    QLabel *m_rateLabel = nullptr;
    QImage m_rateImage;

    QAction *actconnect = nullptr;
    QAction *actabort = nullptr;
    QAction *actdisconnect = nullptr;
    QAction *actcompareup = nullptr;
    QAction *actcomparedown = nullptr;
    QAction *actupload = nullptr;
    QAction *actsiteman = nullptr;
    QAction *actclearlog = nullptr;
    QAction *actsitemap = nullptr;
    QAction *actreport = nullptr;
    QAction *menuexit = nullptr;
    QAction *menuexpand = nullptr;
    QAction *menucollapse = nullptr;
    QMenu *m_localPopup = nullptr;
    QMenu *m_remotePopup = nullptr;
    QMenu *m_queuePopup = nullptr;

    TTransferButtons m_buttons;
    TRememberedSettings m_remembered;
    QPointer<QMessageBox> m_deleteBox;
    QPointer<QMessageBox> m_closeBox;
    bool m_closeAfterSession = false; // closing: the session is being ended
    bool m_closeForced = false;       // the server did not see it off in time
    QPointer<QMessageBox> m_renameBox;
    QTimer Timer1; // hover delay of the file information popup
    QPersistentModelIndex m_hovered;
    QPoint m_hoverPos;
    bool m_localActive = true;
    bool m_syncingSelection = false;
    QStringList m_unwritten; // files already reported as not written
};
