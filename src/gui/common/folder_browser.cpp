/*
 * Opens Qt's own folder picker, limited to folders, and returns its answer unchanged.
 */
#include "common/folder_browser.h"

#include "lang/string_table.h"

#include <QFileDialog>

QString BrowseForFolder(QWidget *parent, const QString &startDir)
{
    return QFileDialog::getExistingDirectory(parent, Str(STR_SELECTPATH), startDir,
                                             QFileDialog::ShowDirsOnly);
}
