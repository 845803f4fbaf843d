/*
 * Shows a tree of files and directories on the left and a list of chosen skip entries on the
 * right. Fill stores the source and the caption, and has the source load m_tree, which m_model
 * shows through TNodeIconModel. The arrow buttons move the selected node's entry into the list or
 * take entries out, and Chosen reads them back in order. Each show reapplies the language texts
 * and then puts the path caption back.
 */
#include "skip_select/skip_select_dialog.h"

#include "common/form_texts_apply.h"
#include "lang/string_table.h"
#include "skip_select/select_tree_source.h"
#include "sync/models/file_tree_model.h"
#include "sync/models/node_icons.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Folder and file pictures for the tree's image numbers.
class TNodeIconModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only column 0's decoration is replaced. The image number is read from the tree model: any of
    // the six folder numbers (open or closed, plain, mirrored or skipped) gets the style's folder
    // icon, and every other number gets the file icon.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DecorationRole || index.column() != 0)
            return QIdentityProxyModel::data(index, role);
        const int image = QIdentityProxyModel::data(index, TFileTreeModel::ImageRole).toInt();
        const bool dir = image == ImgDir || image == ImgDirOpen || image == ImgMirrorDir
                         || image == ImgMirrorDirOpen || image == ImgSkipDir || image == ImgSkipDirOpen;
        return QApplication::style()->standardIcon(dir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
};

} // namespace

// m_tree is declared before m_model, so the tree already exists when the model is built over it.
TSkipSelectDialog::TSkipSelectDialog(QWidget *parent)
    : QDialog(parent)
    , m_model(new TFileTreeModel(m_tree, this))
    , m_lists(new QTreeView(this))
    , m_files(new QListWidget(this))
{
    setObjectName(QStringLiteral("Tselectform"));
    setWindowTitle(QString::fromUtf8(u8"选择文件或目录"));
    setProperty(DesignCaptionProperty, windowTitle()); // the fill step shows a path instead
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *icons = new TNodeIconModel(this);
    icons->setSourceModel(m_model);
    m_lists->setObjectName(QStringLiteral("lists"));
    m_lists->setModel(icons);
    m_lists->setHeaderHidden(true);
    // Only the name column stays visible; every column from 1 up to ColumnCount is hidden.
    for (int c = 1; c < TFileTreeModel::ColumnCount; ++c)
        m_lists->setColumnHidden(c, true);
    m_lists->setSelectionMode(QAbstractItemView::SingleSelection);

    m_files->setObjectName(QStringLiteral("files"));
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *available = new QLabel(QString::fromUtf8(u8"可选文件或目录"), this);
    available->setObjectName(QStringLiteral("Label1"));
    available->setBuddy(m_lists);
    auto *chosen = new QLabel(QString::fromUtf8(u8"已选文件或目录"), this);
    chosen->setObjectName(QStringLiteral("Label2"));
    chosen->setBuddy(m_files);

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *add = button("btnadd", QStringLiteral(">"));
    QPushButton *del = button("btndel", QStringLiteral("<"));
    QPushButton *delAll = button("btndelall", QStringLiteral("<<"));
    QPushButton *ok = button("btnok", Str(STR_OK));
    QPushButton *cancel = button("btncancel", Str(STR_CANCEL));
    ok->setDefault(true);
    // The three arrow buttons share one width: the width of "<<" in their font plus 24 pixels of
    // margin.
    for (QPushButton *b : {add, del, delAll})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("<<")) + 24);

    auto *grid = new QGridLayout;
    grid->addWidget(available, 0, 0);
    grid->addWidget(chosen, 0, 2);
    grid->addWidget(m_lists, 1, 0);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(del);
    middle->addWidget(delAll);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_files, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid, 1);
    outer->addLayout(buttons);
    resize(409, 298);

    setTabOrder(m_lists, add);
    setTabOrder(add, del);
    setTabOrder(del, delAll);
    setTabOrder(delAll, m_files);
    setTabOrder(m_files, ok);
    setTabOrder(ok, cancel);

    connect(add, &QPushButton::clicked, this, &TSkipSelectDialog::AddSelected);
    connect(del, &QPushButton::clicked, this, &TSkipSelectDialog::RemoveSelected);
    connect(delAll, &QPushButton::clicked, this, &TSkipSelectDialog::RemoveAll);
    connect(m_files, &QListWidget::itemDoubleClicked, this, &TSkipSelectDialog::RemoveSelected);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSkipSelectDialog::~TSkipSelectDialog() = default;

void TSkipSelectDialog::Fill(TSelectTreeSource *source, bool remote, const QString &path,
                             const QString &rdrFile)
{
    m_source = source;
    // The caption is set even without a source, as the local or remote prefix followed by path. It
    // is kept in m_caption so that showEvent can restore it.
    m_caption = Str(remote ? STR_REMOTEDIR : STR_LOCALDIR) + path;
    setWindowTitle(m_caption);
    // Without a source the tree is not filled here; a caller may still fill it through Tree().
    if (!source)
        return;
    if (remote)
        source->FillRemote(m_tree, rdrFile);
    else
        source->FillLocal(m_tree, path);
}

QStringList TSkipSelectDialog::Chosen() const
{
    QStringList entries;
    for (int i = 0; i < m_files->count(); ++i)
        entries << m_files->item(i)->text();
    return entries;
}

void TSkipSelectDialog::AddSelected()
{
    const QModelIndex current = m_lists->currentIndex();
    // A current index can exist with nothing selected, for example after a control-click clears
    // the row, so both conditions are required before anything is added.
    if (!current.isValid() || !m_lists->selectionModel()->isSelected(current))
        return;
    // The view's model is the TNodeIconModel set in the constructor, so the index is mapped back
    // to m_model before the node is looked up.
    auto *proxy = static_cast<QIdentityProxyModel *>(m_lists->model());
    const TTreeNode *node = m_model->Node(proxy->mapToSource(current));
    if (!node)
        return;
    // Without a source the entry is the node's plain path, the same text the source's default
    // SkipEntryOf gives.
    const QString entry = m_source ? m_source->SkipEntryOf(node) : NodePath(node);
    // The check ignores case, so with "Docs/" already listed, a node giving "docs/" adds nothing.
    if (!Chosen().contains(entry, Qt::CaseInsensitive))
        m_files->addItem(entry);
}

void TSkipSelectDialog::RemoveSelected()
{
    // Rows are walked from the end so that taking one out does not shift the rows still to be
    // checked. takeItem hands the item back, and it is deleted here.
    for (int i = m_files->count() - 1; i >= 0; --i) {
        if (m_files->item(i)->isSelected())
            delete m_files->takeItem(i);
    }
}

void TSkipSelectDialog::RemoveAll()
{
    m_files->clear();
}

void TSkipSelectDialog::showEvent(QShowEvent *event)
{
    // The language table may set a fixed window title, so the caption built by Fill is restored
    // after it.
    ApplyFormTexts(this, QStringLiteral("select_form"));
    // The language's caption names no directory; the fill step's does.
    if (!m_caption.isEmpty())
        setWindowTitle(m_caption);
    QDialog::showEvent(event);
}
