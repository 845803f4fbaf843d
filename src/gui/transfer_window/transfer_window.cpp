/*
 * Builds and drives the transfer window for one site. Menus and tool bar share one set of actions,
 * and two tree panes show the run's local and server trees above a log and the upload list. The
 * TUploadRun owns the trees and the job list. The models made in the constructor read them, so
 * views and models must go before the run. ButtonsFor gives the control flags, ApplyButtons
 * narrows them by the run's Busy state, and outside services come through the TTransferHooks
 * callbacks. A close during a session waits for EndSessionThenClose.
 */
#include "transfer_window/transfer_window.h"

#include "transfer_window/node_pictures.h"
#include "transfer_window/rate_graph.h"
#include "transfer_window/tree_commands.h"
#include "transfer_window/upload_queue_model.h"

#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/version.h"
#include "sync/models/file_tree_model.h"
#include "sync/models/job_list_model.h"
#include "sync/run/upload_run.h"

#include <QTimer>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The image and label are 85 by 22. The tool bar panel is 89 by 26, which is these sizes plus a
// 2-pixel margin on each side.
constexpr int RateWidth = 85;
constexpr int RateHeight = 22;

// SP_CustomBase stands for no icon, so an action made without that argument gets none.
QAction *NewAction(QObject *owner, const char *name, const QString &text, QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    auto *a = new QAction(text, owner);
    a->setObjectName(QLatin1String(name));
    if (icon != QStyle::SP_CustomBase)
        a->setIcon(QApplication::style()->standardIcon(icon));
    return a;
}

// The object name is the key the built-in hint table uses, for example "menuexit".
QAction *MenuItem(QMenu *menu, const char *name, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

// Answers at once: if the proposed user name or password is empty, that counts as a cancel
// (nullopt); otherwise the proposed login itself is the answer.
void StoredCredentials(QWidget *, const TCredentials &proposed, const TCredentialsAnswer &answer)
{
    if (proposed.User.isEmpty() || proposed.Password.isEmpty())
        answer(std::nullopt);
    else
        answer(proposed);
}

Ttransform::Ttransform(const QString &siteName, TTransferHooks hooks, QWidget *parent)
    : QMainWindow(parent), m_siteName(siteName), m_hooks(std::move(hooks)), m_run(std::make_unique<TUploadRun>())
{
    setObjectName(QStringLiteral("transform"));
    m_run->SetBackgroundRoad(true);
    // With no hook installed, the prompt falls back to the stored login.
    if (!m_hooks.AskPassword)
        m_hooks.AskPassword = StoredCredentials;
    resize(800, 480);

    // The models exist before BuildTrees and BuildLower hand them to views. Each picture model is
    // a proxy over a tree model, and the queue model wraps the job model.
    m_localModel = new TFileTreeModel(m_run->LocalTree(), this);
    m_remoteModel = new TFileTreeModel(m_run->RemoteTree(), this);
    m_localPictures = new TTreePictureModel(this);
    m_localPictures->setSourceModel(m_localModel);
    m_remotePictures = new TTreePictureModel(this);
    m_remotePictures->setSourceModel(m_remoteModel);
    m_jobModel = new TJobListModel(m_run->Jobs(), this);
    m_queueModel = new TUploadQueueModel(m_jobModel, this);

    // Actions must exist before the menus and the tool bar add them. The tool bar also creates the
    // rate label that ClearRateGraph paints later.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    SetBuiltinHints();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, central);
    split->setObjectName(QStringLiteral("Splitter2"));
    split->setChildrenCollapsible(false);
    auto *upper = new QWidget(split);
    auto *lower = new QWidget(split);
    // The panes create the headers and refresh buttons that UpdateHeaders and SetButtons use. So
    // they are built before the reload and the first button state below.
    BuildTrees(upper);
    BuildLower(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    setCentralWidget(central);
    BuildStatusBar();
    BuildPopups();

    m_rateImage = QImage(RateWidth, RateHeight, QImage::Format_RGB32);
    Timer1.setSingleShot(true);
    Timer1.setInterval(500);
    // Timer1 fires once, 500 ms after it is started, and shows the file information popup.
    connect(&Timer1, &QTimer::timeout, this, [this] { ShowFileInfo(); });
    WireRun();

    // Here m_remembered is still empty. FullReload therefore compares the loaded remote skip list
    // with an empty one and applies it whenever the site has any skips. The snapshot is only taken
    // afterwards.
    FullReload();
    m_remembered = RememberSettings(m_run->Site());
    // Texts are applied once every named widget exists. The log is then emptied, so the window
    // opens on an empty message page.
    ApplyFormTexts(this, QStringLiteral("transfer_form"));
    m_messages->clear();
    m_pages->setCurrentIndex(0);
    SetButtons(TButtonState::Disconnected);
    SetStatus(Str(STR_READY));
    ClearRateGraph();
    SetActiveTree(true);
    // Centres the window on the primary screen; rect() already has the 800 by 480 size.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Ttransform::~Ttransform()
{
    if (m_deleteBox)
        delete m_deleteBox.data();
    // Watching stops while the run, whose paths the monitors serve, still exists.
    MonitorsOn(false);
    m_attachment.Reset();
    // The views go before the run whose trees and list their models follow.
    delete m_localTree;
    delete m_remoteTree;
    delete m_queue;
    delete m_queueModel;
    delete m_jobModel;
    delete m_localPictures;
    delete m_remotePictures;
    delete m_localModel;
    delete m_remoteModel;
    // The run goes last, after everything that refers to it.
    m_run.reset();
}

void Ttransform::BuildActions()
{
    actconnect = NewAction(this, "actconnect", QStringLiteral("连接主机"), QStyle::SP_DriveNetIcon);
    actabort = NewAction(this, "actabort", QStringLiteral("中断连接"), QStyle::SP_BrowserStop);
    actdisconnect = NewAction(this, "actdisconnect", QStringLiteral("断开连接"), QStyle::SP_DialogCloseButton);
    actcompareup = NewAction(this, "actcompareup", QStringLiteral("上传比较"), QStyle::SP_FileDialogContentsView);
    // Compare down has no command behind it: it stays hidden, and only
    // follows the connection state like compare up.
    actcomparedown = NewAction(this, "actcomparedown", QStringLiteral("下载比较"), QStyle::SP_ArrowDown);
    actcomparedown->setVisible(false);
    actupload = NewAction(this, "actupload", QStringLiteral("文件上传"), QStyle::SP_ArrowUp);
    actsiteman = NewAction(this, "actsiteman", QStringLiteral("站点管理"), QStyle::SP_FileDialogDetailedView);
    actclearlog = NewAction(this, "actclearlog", QStringLiteral("清除日志"), QStyle::SP_DialogResetButton);
    actsitemap = NewAction(this, "actsitemap", QStringLiteral("转到站点图"), QStyle::SP_DirHomeIcon);
    actreport = NewAction(this, "actreport", QStringLiteral("查看传输报告"), QStyle::SP_FileDialogInfoView);

    // The same action objects sit in the File menu and on the tool bar, so one setEnabled in
    // ApplyButtons covers both places.
    connect(actconnect, &QAction::triggered, this, [this] { actconnectExecute(); });
    connect(actabort, &QAction::triggered, this, [this] { actabortExecute(); });
    connect(actdisconnect, &QAction::triggered, this, [this] { actdisconnectExecute(); });
    connect(actcompareup, &QAction::triggered, this, [this] { actcompareupExecute(); });
    connect(actupload, &QAction::triggered, this, [this] { actuploadExecute(); });
    connect(actsiteman, &QAction::triggered, this, [this] { actsitemanExecute(); });
    connect(actclearlog, &QAction::triggered, this, [this] { actclearlogExecute(); });
    connect(actsitemap, &QAction::triggered, this, [this] { actsitemapExecute(); });
    connect(actreport, &QAction::triggered, this, [this] { actreportExecute(); });
}

// The built-in hints the status bar shows for the window's entries.
void Ttransform::SetBuiltinHints()
{
    ::SetBuiltinHints(this, {
        {"actsiteman", "编辑本站点的属性"},
        {"actconnect", "连接到服务器"},
        {"actcompareup", "比较本地文件和服务器文件，生成上传列表"},
        {"actupload", "上传列表中的文件"},
        {"actabort", "中断当前的传输"},
        {"actdisconnect", "断开与服务器的连接"},
        {"menuexit", "关闭本窗口"},
        {"menuexpand", "展开当前目录树的全部目录"},
        {"menucollapse", "折叠当前目录树的全部目录"},
        {"actsitemap", "回到站点列表"},
        {"actreport", "查看本站点的传输报告"},
        {"actclearlog", "清除信息窗口中的内容"},
    });
}

void Ttransform::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("menufile"));
    file->addAction(actsiteman);
    file->addAction(actconnect);
    file->addAction(actcompareup);
    file->addAction(actupload);
    file->addAction(actabort);
    file->addAction(actdisconnect);
    file->addSeparator();
    menuexit = MenuItem(file, "menuexit", QStringLiteral("关闭(&C)"));
    menuexit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Close goes through closeEvent, so a window in a session still asks first.
    connect(menuexit, &QAction::triggered, this, &QWidget::close);

    QMenu *view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->setObjectName(QStringLiteral("menuview"));
    menuexpand = MenuItem(view, "menuexpand", QStringLiteral("全部展开"));
    menucollapse = MenuItem(view, "menucollapse", QStringLiteral("全部折叠"));
    view->addSeparator();
    view->addAction(actsitemap);
    view->addAction(actreport);
    // These entries call ExpandAll without changing which tree is active.
    connect(menuexpand, &QAction::triggered, this, [this] { ExpandAll(true); });
    connect(menucollapse, &QAction::triggered, this, [this] { ExpandAll(false); });
}

void Ttransform::BuildToolBar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(20, 20));
    bar->addAction(actconnect);
    bar->addAction(actabort);
    bar->addAction(actdisconnect);
    bar->addAction(actcompareup);
    bar->addAction(actcomparedown);
    bar->addAction(actupload);
    bar->addSeparator();
    bar->addAction(actsiteman);
    bar->addAction(actclearlog);
    bar->addAction(actsitemap);
    bar->addAction(actreport);
    // The expanding spacer pushes the rate panel to the right end of the bar.
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto *panel = new QWidget(bar);
    panel->setObjectName(QStringLiteral("pnlrate"));
    panel->setFixedSize(89, 26);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    m_rateLabel = new QLabel(panel);
    m_rateLabel->setObjectName(QStringLiteral("imgrate"));
    m_rateLabel->setFixedSize(RateWidth, RateHeight);
    m_rateLabel->setFrameShape(QFrame::NoFrame);
    panelLayout->addWidget(m_rateLabel);
    bar->addWidget(panel);
    addToolBar(Qt::TopToolBarArea, bar);
}

QWidget *Ttransform::BuildTreePane(QTreeView *&tree, QLabel *&header, QToolButton *&refresh, const char *treeName,
                                   const char *headerName, const char *refreshName)
{
    // Builds one side and hands back its tree, header and refresh button through the reference
    // parameters, so both sides share this code.
    auto *pane = new QWidget;
    auto *v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *headerRow = new QWidget(pane);
    auto *h = new QHBoxLayout(headerRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    header = new QLabel(headerRow);
    header->setObjectName(QLatin1String(headerName));
    header->setAutoFillBackground(true);
    header->setMinimumHeight(17);
    header->setMinimumWidth(10);
    // The Ignored horizontal policy lets a long path be cut instead of widening the pane.
    // UpdateHeaders puts the full path in the tooltip.
    header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->setContentsMargins(3, 0, 3, 0);
    // Header presses and viewport events go to eventFilter. Mouse tracking makes moves arrive even
    // with no button held, which the hover popup needs.
    header->installEventFilter(this);
    refresh = new QToolButton(headerRow);
    refresh->setObjectName(QLatin1String(refreshName));
    refresh->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    refresh->setAutoRaise(true);
    refresh->setFixedSize(19, 17);
    refresh->setIconSize(QSize(13, 13));
    h->addWidget(header, 1);
    h->addWidget(refresh);
    v->addWidget(headerRow);

    tree = new QTreeView(pane);
    tree->setObjectName(QLatin1String(treeName));
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setIconSize(QSize(32, 16));
    // No edit triggers here. BuildTrees later allows only the edit key, and the popups' rename
    // entries call edit() directly.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->viewport()->installEventFilter(this);
    tree->viewport()->setMouseTracking(true);
    v->addWidget(tree, 1);
    return pane;
}

void Ttransform::BuildTrees(QWidget *upper)
{
    auto *layout = new QHBoxLayout(upper);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, upper);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->setChildrenCollapsible(false);
    QWidget *left = BuildTreePane(m_localTree, m_localHeader, m_localRefresh, "LocalTree", "pllocal", "btnlocalrefresh");
    QWidget *right =
        BuildTreePane(m_remoteTree, m_remoteHeader, m_remoteRefresh, "RemoteTree", "plremote", "btnremoterefresh");
    left->setMinimumWidth(150);
    right->setMinimumWidth(150);
    split->addWidget(left);
    split->addWidget(right);
    split->setSizes({361, 330});
    layout->addWidget(split);

    m_localTree->setModel(m_localPictures);
    m_remoteTree->setModel(m_remotePictures);
    // The picture models ask CanRename before an in-place edit and report the new name through
    // Renamed. Each callback is tagged with its side.
    m_localPictures->CanRename = [this](const TTreeNode *node) { return CanRename(true, node); };
    m_remotePictures->CanRename = [this](const TTreeNode *node) { return CanRename(false, node); };
    m_localPictures->Renamed = [this](TTreeNode *node, const QString &name) { RenameRequested(true, node, name); };
    m_remotePictures->Renamed = [this](TTreeNode *node, const QString &name) { RenameRequested(false, node, name); };
    for (QTreeView *tree : {m_localTree, m_remoteTree})
        tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    for (QTreeView *tree : {m_localTree, m_remoteTree}) {
        // Only the name column is shown; the size and date columns stay hidden.
        tree->hideColumn(TFileTreeModel::ColumnSize);
        tree->hideColumn(TFileTreeModel::ColumnDate);
    }
    m_localTree->setAccessibleName(Str(STR_LOCALDIR));
    m_remoteTree->setAccessibleName(Str(STR_REMOTEDIR));
    connect(m_localTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeSelectionChanged(true); });
    connect(m_remoteTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeSelectionChanged(false); });
    // Neither tree popup opens while the run is busy.
    connect(m_localTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                if (!m_run->Busy())
                    m_localPopup->popup(m_localTree->viewport()->mapToGlobal(pos));
            });
    connect(m_remoteTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                if (!m_run->Busy())
                    m_remotePopup->popup(m_remoteTree->viewport()->mapToGlobal(pos));
            });
    connect(m_localRefresh, &QToolButton::clicked, this, [this] { RefreshLocal(); });
    connect(m_remoteRefresh, &QToolButton::clicked, this, [this] { RefreshRemote(); });
}

void Ttransform::BuildLower(QWidget *lower)
{
    auto *layout = new QVBoxLayout(lower);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(lower);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setTabPosition(QTabWidget::South);
    m_pages->setDocumentMode(true);

    auto *page1 = new QWidget;
    page1->setObjectName(QStringLiteral("TabSheet1"));
    auto *l1 = new QVBoxLayout(page1);
    l1->setContentsMargins(0, 0, 0, 0);
    m_messages = new QPlainTextEdit(page1);
    m_messages->setObjectName(QStringLiteral("RichEdit1"));
    m_messages->setReadOnly(true);
    m_messages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_messages->setLineWrapMode(QPlainTextEdit::NoWrap);
    l1->addWidget(m_messages);

    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("TabSheet2"));
    auto *l2 = new QVBoxLayout(page2);
    l2->setContentsMargins(0, 0, 0, 0);
    m_queue = new QTableView(page2);
    m_queue->setObjectName(QStringLiteral("uplist"));
    m_queue->setModel(m_queueModel);
    m_queue->setShowGrid(true);
    m_queue->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_queue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_queue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_queue->setWordWrap(false);
    m_queue->setIconSize(QSize(32, 16));
    m_queue->setContextMenuPolicy(Qt::CustomContextMenu);
    m_queue->verticalHeader()->hide();
    m_queue->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at the font height plus 4 pixels.
    m_queue->verticalHeader()->setDefaultSectionSize(m_queue->fontMetrics().height() + 4);
    m_queue->horizontalHeader()->setHighlightSections(false);
    m_queue->horizontalHeader()->setStretchLastSection(true);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnName, 130);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnSize, 80);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnAttempts, 45);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnPercent, 45);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnRate, 60);
    m_queue->setColumnWidth(TUploadQueueModel::ColumnLocal, 150);
    // The widths fit the built-in captions; a longer one from a language
    // file ("Attempts") widens its column instead of being cut.
    connect(m_queueModel, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation != Qt::Horizontal)
                    return;
                QHeaderView *header = m_queue->horizontalHeader();
                // A section only grows: a width of 45 with a hint of 70 becomes 70, while a
                // shorter caption keeps 45.
                for (int column = first; column <= last; ++column)
                    header->resizeSection(column, std::max(header->sectionSize(column),
                                                           header->sectionSizeHint(column)));
            });
    m_queue->setAccessibleName(QStringLiteral("uplist"));
    l2->addWidget(m_queue);
    connect(m_queue->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { QueueSelectionChanged(); });
    connect(m_queue, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { ShowQueueMenu(pos); });

    m_pages->addTab(page1, QStringLiteral("信息"));
    m_pages->addTab(page2, QStringLiteral("上传队列"));
    layout->addWidget(m_pages);
}

void Ttransform::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusText = new QLabel(bar);
    m_statusText->setObjectName(QStringLiteral("statustext"));
    // The status text has a fixed 200 pixels; the pending text takes the rest of the width.
    m_statusText->setFixedWidth(200);
    m_pendingText = new QLabel(bar);
    m_pendingText->setObjectName(QStringLiteral("pendingtext"));
    m_pendingText->setMinimumWidth(200);
    // Normal (not permanent) widgets: a menu hint hides both and shows alone.
    bar->addWidget(m_statusText);
    bar->addWidget(m_pendingText, 1);
}

void Ttransform::BuildPopups()
{
    m_localPopup = new QMenu(this);
    m_localPopup->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *upload = MenuItem(m_localPopup, "menupopupload", QStringLiteral("上传"));
    QAction *rename1 = MenuItem(m_localPopup, "menurename1", QStringLiteral("改名"));
    QAction *deleteFile = MenuItem(m_localPopup, "menudeletefile", QStringLiteral("删除文件"));
    QAction *skipl = MenuItem(m_localPopup, "menuskipl", QStringLiteral("跳过"));
    m_localPopup->addSeparator();
    QAction *expand1 = MenuItem(m_localPopup, "menup1expand", QStringLiteral("全部展开"));
    QAction *collapse1 = MenuItem(m_localPopup, "menup1collapse", QStringLiteral("全部折叠"));

    m_remotePopup = new QMenu(this);
    m_remotePopup->setObjectName(QStringLiteral("PopupMenu2"));
    QAction *del = MenuItem(m_remotePopup, "menupopdelete", QStringLiteral("删除"));
    QAction *rename2 = MenuItem(m_remotePopup, "menurename2", QStringLiteral("改名"));
    QAction *skipr = MenuItem(m_remotePopup, "menuskipr", QStringLiteral("跳过"));
    QAction *noskip = MenuItem(m_remotePopup, "menunoskip", QStringLiteral("不跳过"));
    m_remotePopup->addSeparator();
    QAction *expand2 = MenuItem(m_remotePopup, "menup2expand", QStringLiteral("全部展开"));
    QAction *collapse2 = MenuItem(m_remotePopup, "menup2collapse", QStringLiteral("全部折叠"));

    connect(rename1, &QAction::triggered, this, [this] { m_localTree->edit(m_localTree->currentIndex()); });
    connect(rename2, &QAction::triggered, this, [this] { m_remoteTree->edit(m_remoteTree->currentIndex()); });
    // These entries pass the current node, which may be null. The aboutToShow handlers below turn
    // entries off when their conditions fail.
    connect(deleteFile, &QAction::triggered, this, [this] { DeleteLocalNode(SelectedNode(m_localTree)); });
    connect(upload, &QAction::triggered, this, [this] { QueueUploads(*m_run, SelectedNode(m_localTree)); });
    connect(skipl, &QAction::triggered, this, [this] {
        // Monitors are off while the skip is written. Afterwards the snapshot is refreshed, so the
        // remembered settings already hold the new local skip list.
        MonitorsOn(false);
        // A false result from a skip helper is reported as an error on the site's settings file.
        if (!SkipLocal(*m_run, SelectedNode(m_localTree)))
            FileError(m_run->Site().IniFileName());
        m_remembered = RememberSettings(m_run->Site());
        MonitorsOn(true);
    });
    connect(del, &QAction::triggered, this, [this] { QueueDeletes(*m_run, SelectedNode(m_remoteTree)); });
    connect(skipr, &QAction::triggered, this, [this] {
        if (!SkipRemote(*m_run, SelectedNode(m_remoteTree)))
            FileError(m_run->Site().IniFileName());
        // Server skips need no monitor pause; only the snapshot is refreshed.
        m_remembered = RememberSettings(m_run->Site());
    });
    connect(noskip, &QAction::triggered, this, [this] {
        if (!UnskipRemote(*m_run, SelectedNode(m_remoteTree)))
            FileError(m_run->Site().IniFileName());
        m_remembered = RememberSettings(m_run->Site());
    });
    // Jobs need the session; the server tree's commands all do.
    connect(m_localPopup, &QMenu::aboutToShow, this, [=, this] {
        const TTreeNode *node = SelectedNode(m_localTree);
        upload->setEnabled(node && m_run->Ftp().LoggedIn());
        skipl->setEnabled(node);
        rename1->setEnabled(CanRename(true, node));
        // Delete needs both a node and an installed DeleteLocal hook. Skip and rename need no
        // session.
        deleteFile->setEnabled(node && m_hooks.DeleteLocal);
    });
    connect(m_remotePopup, &QMenu::aboutToShow, this, [=, this] {
        // All three server commands need a selected node and a logged-in session; rename has its
        // own test.
        const bool on = SelectedNode(m_remoteTree) != nullptr && m_run->Ftp().LoggedIn();
        for (QAction *a : {del, skipr, noskip})
            a->setEnabled(on);
        rename2->setEnabled(CanRename(false, SelectedNode(m_remoteTree)));
    });
    // Each popup makes its own tree active, then calls the same ExpandAll the View menu uses.
    connect(expand1, &QAction::triggered, this, [this] { SetActiveTree(true); ExpandAll(true); });
    connect(collapse1, &QAction::triggered, this, [this] { SetActiveTree(true); ExpandAll(false); });
    connect(expand2, &QAction::triggered, this, [this] { SetActiveTree(false); ExpandAll(true); });
    connect(collapse2, &QAction::triggered, this, [this] { SetActiveTree(false); ExpandAll(false); });

    BuildQueuePopup();
}

void Ttransform::UpdateHeaders()
{
    // The bare path is also stored as a property, apart from the caption that begins with the
    // label text. The tooltip shows the path whole when the label is cut.
    m_localHeader->setProperty(CaptionPathProperty, m_run->Site().LocalPath());
    m_remoteHeader->setProperty(CaptionPathProperty, m_run->Site().RemotePath());
    m_localHeader->setText(Str(STR_LOCALDIR) + m_run->Site().LocalPath());
    m_remoteHeader->setText(Str(STR_REMOTEDIR) + m_run->Site().RemotePath());
    m_localHeader->setToolTip(m_run->Site().LocalPath());
    m_remoteHeader->setToolTip(m_run->Site().RemotePath());
}

void Ttransform::FullReload()
{
    // The site record now; the disk (tree, list) on a worker, adopted when
    // it is read. A change the monitors report meanwhile waits for it.
    const QStringList remoteSkips = m_remembered.SkipRemoteFiles;
    m_run->LoadSiteInBackground(m_siteName);
    MonitorsOn(true);
    // The server tree stays across a reload: its pictures follow the list.
    if (RememberSettings(m_run->Site()).SkipRemoteFiles != remoteSkips)
        ApplyRemoteSkips(*m_run);
    UpdateHeaders();
    // The title is the version banner, then " - [", the site name and "]".
    const QString title = QString::fromLatin1(VersionBanner) + QStringLiteral(" - [") + m_siteName + u']';
    setWindowTitle(title);
}

void Ttransform::SetStatus(const QString &text)
{
    // A temporary message hides the normal status widgets, so it is dropped first for the new text
    // to show.
    statusBar()->clearMessage();
    m_statusText->setText(text);
}

void Ttransform::SetButtons(TButtonState state)
{
    // The new state is laid over the current flags, so Connecting keeps whatever the previous
    // state left.
    m_buttons = ButtonsFor(state, m_buttons);
    ApplyButtons();
}

void Ttransform::ApplyButtons()
{
    actconnect->setEnabled(m_buttons.Connect);
    // While a worker reads the disk or compares, what would change the trees
    // or the list waits; abort stops the worker.
    const bool busy = m_run && m_run->Busy();
    // Example, connected and busy: abort is on, while compare, upload and site editing are off.
    // Disconnect still follows the connection state alone.
    actabort->setEnabled(m_buttons.Abort || busy);
    actdisconnect->setEnabled(m_buttons.Disconnect);
    actcompareup->setEnabled(m_buttons.CompareUp && !busy);
    actcomparedown->setEnabled(m_buttons.CompareDown);
    actupload->setEnabled(m_buttons.Upload && !busy);
    actsiteman->setEnabled(!busy);
    // The server refresh button follows the connection flag only, not Busy.
    m_remoteRefresh->setEnabled(m_buttons.RemoteRefresh);
}

void Ttransform::SetActiveTree(bool local)
{
    m_localActive = local;
    // The active header is teal with white text; the other takes the application's button colour
    // with black text.
    const auto paint = [](QLabel *header, bool active) {
        QPalette p = header->palette();
        p.setColor(QPalette::Window, active ? QColor(0x00, 0x80, 0x80) : QApplication::palette().color(QPalette::Button));
        p.setColor(QPalette::WindowText, active ? Qt::white : Qt::black);
        header->setPalette(p);
    };
    paint(m_localHeader, local);
    paint(m_remoteHeader, !local);
}

bool Ttransform::eventFilter(QObject *watched, QEvent *event)
{
    // On a tree viewport, mouse moves feed the hover popup, and leaving or pressing hides it.
    const bool localView = watched == m_localTree->viewport();
    if (localView || watched == m_remoteTree->viewport()) {
        if (event->type() == QEvent::MouseMove)
            HoverAt(localView ? m_localTree : m_remoteTree, static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave || event->type() == QEvent::MouseButtonPress)
            HideFileInfo();
    }
    // A press on a header or a viewport makes that side the active tree.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_localHeader || watched == m_localTree->viewport())
            SetActiveTree(true);
        else if (watched == m_remoteHeader || watched == m_remoteTree->viewport())
            SetActiveTree(false);
    }
    // Nothing is consumed; every event still goes on to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

bool Ttransform::InSession() const
{
    // Being logged in, a busy FTP connection or an upload each count as a session. A null run
    // counts as none.
    return m_run && (m_run->Ftp().LoggedIn() || m_run->Ftp().Busy() || m_run->Uploading());
}

void Ttransform::closeEvent(QCloseEvent *event)
{
    // A window in a session asks first (never when unattended), then stops
    // the current job so that it stays resumable, says goodbye to the
    // server and closes once the session is over.
    if (InSession() && !m_closeForced) {
        // The close is held back until the session ends. A further close request while one is
        // pending, or while the question is open, does nothing more.
        event->ignore();
        if (m_closeAfterSession || m_closeBox)
            return;
        // Unattended runs end the session without asking.
        if (m_run->Unattended()) {
            EndSessionThenClose();
            return;
        }
        auto *box = new QMessageBox(QMessageBox::Question, windowTitle(), Str(STR_CLOSESESSION),
                                    QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("closequestion"));
        // The box deletes itself when closed. Cancel is both the default and the Escape button, so
        // only an explicit OK ends the session.
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *ok = box->addButton(Str(STR_OK), QMessageBox::AcceptRole);
        ok->setObjectName(QLatin1String(MessageOkButtonName));
        QPushButton *cancel = box->addButton(Str(STR_CANCEL), QMessageBox::RejectRole);
        cancel->setObjectName(QLatin1String(MessageCancelButtonName));
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // The guarded pointer is checked in the handler in case the window is gone by the time the
        // box finishes.
        QPointer<Ttransform> self(this);
        connect(box, &QMessageBox::finished, this, [self, box, ok] {
            if (self && box->clickedButton() == ok)
                self->EndSessionThenClose();
        });
        m_closeBox = box;
        box->open();
        return;
    }
    // The Closed hook runs only for a close that actually proceeds.
    if (m_hooks.Closed)
        m_hooks.Closed(this);
    QMainWindow::closeEvent(event);
}

void Ttransform::EndSessionThenClose()
{
    // Marks the close as pending, which stops closeEvent from asking or starting this again.
    m_closeAfterSession = true;
    if (m_run->Uploading())
        m_run->Abort(); // the file under way stays resumable
    m_run->Disconnect();
    // A server that never answers the goodbye does not keep the window.
    QPointer<Ttransform> self(this);
    // After CloseGraceMs the window closes anyway if the close is still pending. m_closeForced
    // lets closeEvent pass the session test.
    QTimer::singleShot(CloseGraceMs, this, [self] {
        if (self && self->m_closeAfterSession) {
            self->m_closeForced = true;
            self->close();
        }
    });
}
