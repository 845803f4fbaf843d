#pragma once

// The folder browser of the site dialog and the extension import dialog:
// file-system folders only, titled with STR_SELECTPATH.

#include <QString>

class QWidget;

// The chosen folder, or an empty string when the browser was cancelled.
QString BrowseForFolder(QWidget *parent, const QString &startDir);
