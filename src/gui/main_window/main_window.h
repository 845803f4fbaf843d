#pragma once

// TForm1: the program's home. It lists the sites of the site folder,
// creates, opens, edits, renames and deletes them, keeps one transfer
// window per open site (the Window menu), runs the schedule's one-second
// timer, holds the three end-of-run options, hides into the notification
// area when minimised, and opens the report viewer.

#include "site_dialog/site_dialog_owner.h"
#include "schedule/due_walk.h"
#include "schedule/schedule_form.h"
#include "sync/report/report.h"
#include "main_window/window_monitors.h"
#include "tray/tray_icon.h"

#include <QMainWindow>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
#include "finished/finished_form.h"
class Tshowfileinfo;
class Ttransform;

// The system services the shell calls on; each has a harmless default, so
// the window works (and is tested) without them.
struct TShellServices
{
    TScheduleForm::EntryLister dialEntries;              // the dial-up entries
    std::function<int()> activeDialConnections;          // default 0
    // Shows the dial window; done(true) once connected. Default: false.
    std::function<void(QWidget *parent, std::function<void(bool)> done)> dial;
    std::function<void()> hangUpAll;
    std::function<void()> powerOff;
    // Directory monitors for a transfer window (on/off). Default: the
    // program's own inotify monitors.
    std::function<void(Ttransform *window, bool on, const QString &localPath, const QString &mirrorDir)> monitors;
    std::function<QTime()> clock;                        // default: the local time
};

class TForm1 : public QMainWindow, public TSiteDialogOwner
{
    Q_OBJECT
public:
    explicit TForm1(TShellServices services = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // Reads the site folder again: one row per "*.ini" file.
    void LoadSites();
    // The rows' captions in list order (sorted by name).
    QStringList SiteNamesInListOrder() const override;
    bool IsTransferWindow() const override { return false; }
    TSelectTreeSource *SelectTreeSource() override { return nullptr; }
    void ReloadSiteList() override { LoadSites(); }

    // Opens the site's transfer window, or brings the open one forward.
    Ttransform *OpenSite(const QString &siteName);
    // The scheduler's open: a window in unattended mode, started at once.
    void OpenAutoSite(const QString &siteName, bool compare);
    void AddSiteWindow(Ttransform *window, const QString &siteName);
    void RemoveSiteWindow(Ttransform *window);
    QList<Ttransform *> SiteWindows() const;
    bool AnyWindowBusy() const;
    // The end-of-run decision, taken when no window is busy any more.
    void CheckFinished();
    TFinishedForm *Countdown() const { return m_countdown; }

    void RunDueSites();
    void RunMarkedSites();

    // View styles by tag: 0 large icons, 1 small icons, 2 list, 3 details.
    void SetViewStyle(int tag);
    int ViewStyle() const { return m_viewStyle; }
    void CycleViewStyle();

    void MinimizeToTray();
    void RestoreFromTray();
    TTrayIcon &TrayIcon() { return m_tray; }

    Tshowfileinfo *FileInfoPopup() const { return m_fileInfo; }
    void SetMonitors(Ttransform *window, bool on, const QString &localPath, const QString &mirrorDir);

    // The selected rows' site names, in list order.
    QStringList SelectedSites() const;
    void SelectSite(const QString &siteName);

    // Actions, by the names the language tables use.
    void actFilenewExecute();
    void actfileopenExecute();
    void actfiledeleteExecute();
    void actfilepropertyExecute();
    void acttimeExecute();
    // Re-applies the language to this window, the file-information popup
    // and every open transfer window.
    void ApplyLanguage();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildSiteList();
    void BuildTray();
    void BuildLanguageMenu();
    void UpdateActions();
    void RebuildReportMenu();
    void ReadOptionChecks();
    void OptionToggled(QAction *option);
    void ShowProgramLog();
    void SiteRenamed(QStandardItem *item);
    bool CloseWindowOf(const QString &siteName);
    void StartWalk(bool anyTime);
    void OpenDocument(const QString &name);

    TShellServices m_services;
    QStandardItemModel *m_model;
    QStackedWidget *m_views;
    QTreeView *m_details;
    QListView *m_icons;
    QMenu *m_windowMenu = nullptr;
    QAction *m_windowNone = nullptr;
    QMenu *m_reportMenu = nullptr;
    QMenu *m_langMenu = nullptr;
    QMenu *m_optionMenu = nullptr;
    QToolButton *m_viewButton = nullptr;
    QActionGroup *m_viewGroup = nullptr;
    QAction *m_viewActions[4] = {};
    QAction *m_open = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_property = nullptr;
    QAction *m_optionQuit = nullptr;
    QAction *m_optionHangUp = nullptr;
    QAction *m_optionShutDown = nullptr;
    int m_viewStyle = 0;
    QString m_oldSiteName;
    bool m_loading = false;
    QList<QPointer<Ttransform>> m_windows;
    TTrayIcon m_tray;
    QMenu *m_trayMenu = nullptr;
    Tshowfileinfo *m_fileInfo;
    QTimer m_timer;
    std::unique_ptr<TDueWalk> m_walk;
    TReportInfo m_shellLog;
    QPointer<TFinishedForm> m_countdown;
    TWindowMonitors m_monitors;
};
