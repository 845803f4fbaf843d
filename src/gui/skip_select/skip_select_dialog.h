#pragma once

// The skip-list selection dialog: the local or the server tree on the
// left, the chosen entries on the right. The site dialog opens it from its
// skip-list pages when it belongs to a transfer window, which fills the
// tree; on OK the site dialog adds the chosen entries it lacks.

#include "sync/tree/file_tree.h"

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QTreeView;
class TFileTreeModel;
class TSelectTreeSource;

class TSkipSelectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TSkipSelectDialog(QWidget *parent = nullptr);
    ~TSkipSelectDialog() override;

    // The fill step before showing: the caption names the directory and the
    // source fills the tree, from the record file rdrFile when remote, else
    // from the disk below path.
    void Fill(TSelectTreeSource *source, bool remote, const QString &path, const QString &rdrFile);

    // The entries of the right-hand list, in order.
    QStringList Chosen() const;

    TFileTree &Tree() { return m_tree; }
    QTreeView *TreeView() const { return m_lists; }

    // ">": the selected node's entry joins the list unless an entry equal
    // to it without regard to case is there.
    void AddSelected();
    // "<" (and a double click on the list): the selected entries go.
    void RemoveSelected();
    // "<<": every entry goes.
    void RemoveAll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TFileTree m_tree;
    TFileTreeModel *m_model;
    TSelectTreeSource *m_source = nullptr;
    QString m_caption;
    QTreeView *m_lists;
    QListWidget *m_files;
};
