#pragma once

// The extension import dialog: scans a directory tree for the file-name
// extensions it holds (upper list) and lets the user move the wanted ones
// into the lower list, which the site dialog takes on OK.

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;

class TExtensionImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TExtensionImportDialog(QWidget *parent = nullptr);

    // The directory shown and scanned first; set before showing.
    QString InitialDir;

    // The lower list, in order.
    QStringList ChosenExtensions() const;
    // The upper list, in order.
    QStringList FoundExtensions() const;

    // Adds the extensions below directory to the upper list (which is not
    // cleared, so a second folder adds to the first).
    void Scan(const QString &directory);
    // "...": the folder browser; a chosen folder replaces the path and is
    // scanned.
    void BrowseFolder();
    // "Add": the selected extensions of the upper list join the lower one
    // when it lacks them; without a selection an error box says so.
    void MoveSelected();
    // "Delete": the selected entries of the lower list go; without a
    // selection a message says so.
    void DeleteSelected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_path;
    QListWidget *m_found;
    QListWidget *m_chosen;
};
