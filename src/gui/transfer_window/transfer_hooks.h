#pragma once

// What the transfer window needs from other windows and services, as
// callbacks its owner installs. Each one has a simple default so the
// window works (and is tested) on its own.

#include <QString>

#include <functional>
#include <optional>

#include "sync/run/run_events.h"

class QPoint;
class QWidget;

// What the file information popup shows of a tree entry.
struct TFileInfoText {
    QString Name;
    qint64 Size = 0;
    QString DateText;
    QString DirPath;
    bool IsDirectory = false;
};

using TCredentialsAnswer = std::function<void(const std::optional<TCredentials> &credentials)>;
using TSiteEdited = std::function<void(bool accepted)>;
using TPathsEdited = std::function<void(const QString &localPath, const QString &remotePath)>;

struct TTransferHooks {
    // The password prompt, for a site that stores no login: answer with the
    // login, or nothing when cancelled, now or later. Default:
    // StoredCredentials.
    std::function<void(QWidget *window, const TCredentials &proposed, TCredentialsAnswer answer)> AskPassword;
    // The site dialog for this site: call done(true) after OK once the site
    // file is saved, done(false) on Cancel. Default: none (nothing changes).
    std::function<void(QWidget *window, const QString &siteName, TSiteEdited done)> EditSite;
    // The directory monitors: watch localPath (and mirrorDir when not
    // empty), or stop watching (on false). The window's
    // LocalDirectoryChanged is what a monitor calls. Default: none.
    std::function<void(bool on, const QString &localPath, const QString &mirrorDir)> Monitors;
    // Deletes a local file or directory the way the desktop does (to the
    // trash, undoable); true when it is gone. Default: none (the local
    // tree's delete is not offered).
    std::function<bool(QWidget *window, const QString &path)> DeleteLocal;
    // The file information popup: show it for an entry the mouse rests on
    // (at globalPos, without taking the focus), hide it. Defaults: none.
    std::function<void(QWidget *window, const TFileInfoText &info, const QPoint &globalPos)> ShowFileInfo;
    std::function<void(QWidget *window)> HideFileInfo;
    // The upload list's entry editor (a row's two paths; editMode is the
    // row's kind, which decides what may be edited). Default: none.
    std::function<void(QWidget *window, int editMode, const QString &localPath, const QString &remotePath,
                       TPathsEdited done)>
        EditJobPaths;
    // The main window: bring the site list to the front; show a report file
    // under a title; the window closed (its Window menu entry goes); an
    // end-of-run option asks whether every window is done; the site list
    // should be read again. Defaults: none.
    std::function<void(QWidget *window)> ShowSiteList;
    std::function<void(const QString &fileName, const QString &title)> ShowReport;
    std::function<void(QWidget *window)> Closed;
    std::function<void(QWidget *window)> CheckFinished;
    std::function<void()> SitesChanged;
};

// The default password prompt: the login the site stores when it has a
// user name and a password, else cancelled.
void StoredCredentials(QWidget *window, const TCredentials &proposed, const TCredentialsAnswer &answer);
