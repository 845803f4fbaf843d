#pragma once

// What the site dialog needs from the window that opened it: the main
// window or a transfer window. Both implement this; tests use fakes.

#include <QStringList>

class TSelectTreeSource;

class TSiteDialogOwner
{
public:
    virtual ~TSiteDialogOwner() = default;
    // Only a transfer window has the trees the skip-list browse buttons
    // choose from.
    virtual bool IsTransferWindow() const = 0;
    // The transfer window's tree filler; nullptr for the main window.
    virtual TSelectTreeSource *SelectTreeSource() = 0;
    // The main window's site names in list order (the mirror-site menu).
    virtual QStringList SiteNamesInListOrder() const = 0;
    // Apply saved the site: the main window reloads its site list.
    virtual void ReloadSiteList() = 0;
};
