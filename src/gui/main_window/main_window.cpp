/*
 * Implements the main window. One model holds the sites read from the site folder's ini files, and
 * an icon/list view and a details tree show it through one shared selection model. The menus, tool
 * bar and tray are built around a set of actions looked up by object name, so BuildActions must
 * run before BuildMenus and BuildToolBar. Transfer windows, one per site, are kept in m_windows as
 * QPointers, so destroyed windows drop out of SiteWindows. A one-second timer starts a TDueWalk
 * over the sites and stays stopped until the walk's finished hook restarts it. CheckFinished
 * chooses the end-of-run step with EndOfRunDecision.
 */
#include "main_window/main_window.h"

#include "about/about_form.h"
#include "common/form_texts_apply.h"
#include "common/message_boxes.h"
#include "file_info/show_file_info.h"
#include "finished/finished_form.h"
#include "lang/string_table.h"
#include "main_window/transfer_wiring.h"
#include "platform/documentation.h"
#include "platform/ini_file.h"
#include "platform/program_paths.h"
#include "platform/version.h"
#include "report_viewer/report_form.h"
#include "schedule/end_of_run.h"
#include "settings/site_family.h"
#include "settings/site_info.h"
#include "site_dialog/site_dialog.h"
#include "sync/run/upload_run.h"
#include "transfer_window/transfer_window.h"
#include "ftp/tm_ftp.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QListView>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

// The site name a row holds, and the name it had when an edit began.
constexpr int OldNameRole = Qt::UserRole + 1;

// The object name is the key that findChild uses in BuildMenus and BuildToolBar to reach each
// action.
QAction *MakeAction(QObject *parent, const char *name, const QString &caption, const QIcon &icon = QIcon())
{
    auto *a = new QAction(icon, caption, parent);
    a->setObjectName(QLatin1String(name));
    return a;
}

// "D:/web" with '/' becomes "D:/web/". A path that already ends in the character, or an empty
// path, is returned unchanged.
QString WithTrailing(QString path, QChar c)
{
    if (!path.isEmpty() && !path.endsWith(c))
        path += c;
    return path;
}

// The built-in hints the status bar shows for the main window's entries.
void SetMainWindowHints(QObject *window)
{
    // The keys are the object names given to the actions and menu entries built below.
    SetBuiltinHints(window, {
        {"actFilenew", "创建一个新站点"},
        {"actfileopen", "打开选中站点的传输窗口"},
        {"actautorun", "立即上传所有设为定时上传的站点"},
        {"actfiledelete", "删除选中的站点"},
        {"actfileproperty", "编辑选中站点的属性"},
        {"acttime", "定时功能"}, // one key serves its caption and its hint
        {"mfileexit", "退出程序"},
        {"actviewicon", "以大图标显示站点"},
        {"actviewsmallicon", "以小图标显示站点"},
        {"actviewlist", "以列表显示站点"},
        {"actviewreport", "显示站点的详细资料"},
        {"moptionquit", "上传结束后自动退出程序"},
        {"moptionhangup", "上传结束后自动断开拨号连接"},
        {"moptionshutdown", "上传结束后自动关闭计算机"},
        {"mhelpabout", "显示程序的版本"},
        {"mhelphomepage", "打开随程序提供的说明文档"},
        {"mhelpmail", "如何报告问题"},
    });
}

} // namespace

// The file-info popup has no parent, so it is a top-level window of its own and the destructor
// deletes it explicitly.
TForm1::TForm1(TShellServices services, QWidget *parent)
    : QMainWindow(parent), m_services(std::move(services)), m_model(new QStandardItemModel(0, 4, this)),
      m_fileInfo(new Tshowfileinfo)
{
    setObjectName(QStringLiteral("Form1"));
    const QString banner = QString::fromLatin1(VersionBanner);
    QApplication::setApplicationDisplayName(QStringLiteral("siteward"));
    setWindowTitle(banner);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    BuildActions();
    BuildSiteList();
    BuildMenus();
    BuildToolBar();
    BuildTray();
    SetMainWindowHints(this);
    auto *status = statusBar();
    status->setObjectName(QStringLiteral("StatusBar1"));
    // The sites are loaded before the option checks and the view style are set. SetViewStyle needs
    // m_viewButton, which BuildToolBar creates.
    LoadSites();
    m_shellLog.Active = false;
    ReadOptionChecks();
    BuildLanguageMenu();
    SetViewStyle(0);
    resize(640, 360);

    m_timer.setObjectName(QStringLiteral("Timer1"));
    // Once a second is often enough for RunDueSites to see each schedule minute.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TForm1::RunDueSites);
    m_timer.start();
}

TForm1::~TForm1()
{
    m_timer.stop();
    // Windows already destroyed leave a null QPointer, and deleting null does nothing.
    for (const QPointer<Ttransform> &w : m_windows)
        delete w.data();
    delete m_fileInfo;
}

// --- Building ----------------------------------------------------------------

void TForm1::BuildActions()
{
    QStyle *s = style();
    auto *newSite = MakeAction(this, "actFilenew", QString::fromUtf8(u8"创建新站点"), s->standardIcon(QStyle::SP_FileIcon));
    newSite->setShortcut(Qt::Key_F2);
    connect(newSite, &QAction::triggered, this, &TForm1::actFilenewExecute);
    m_open = MakeAction(this, "actfileopen", QString::fromUtf8(u8"打开站点"), s->standardIcon(QStyle::SP_DialogOpenButton));
    connect(m_open, &QAction::triggered, this, &TForm1::actfileopenExecute);
    m_delete = MakeAction(this, "actfiledelete", QString::fromUtf8(u8"删除站点"), s->standardIcon(QStyle::SP_TrashIcon));
    connect(m_delete, &QAction::triggered, this, &TForm1::actfiledeleteExecute);
    m_property = MakeAction(this, "actfileproperty", QString::fromUtf8(u8"站点属性"),
                            s->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_property->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    connect(m_property, &QAction::triggered, this, &TForm1::actfilepropertyExecute);
    auto *time = MakeAction(this, "acttime", QString::fromUtf8(u8"定时功能"), s->standardIcon(QStyle::SP_BrowserReload));
    connect(time, &QAction::triggered, this, &TForm1::acttimeExecute);
    auto *autorun = MakeAction(this, "actautorun", QString::fromUtf8(u8"自动上传"), s->standardIcon(QStyle::SP_ArrowUp));
    connect(autorun, &QAction::triggered, this, &TForm1::RunMarkedSites);

    // The group is exclusive, so only one view action is checked at a time. Tags 0 to 3 match the
    // cases in SetViewStyle.
    m_viewGroup = new QActionGroup(this);
    const char *names[] = {"actviewicon", "actviewsmallicon", "actviewlist", "actviewreport"};
    const char8_t *captions[] = {u8"大图标", u8"小图标", u8"列表", u8"详细资料"};
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogListView, QStyle::SP_FileDialogDetailedView};
    for (int tag = 0; tag < 4; ++tag) {
        QAction *a = MakeAction(this, names[tag], QString::fromUtf8(captions[tag]), s->standardIcon(icons[tag]));
        a->setCheckable(true);
        m_viewGroup->addAction(a);
        // Each lambda captures its own tag, so each entry selects its own view.
        connect(a, &QAction::triggered, this, [this, tag] { SetViewStyle(tag); });
        m_viewActions[tag] = a;
    }
}

void TForm1::BuildSiteList()
{
    // The columns are site name, local folder, server folder and mirror site; LoadSites fills them
    // in that order.
    m_model->setHorizontalHeaderLabels({QString::fromUtf8(u8"站点名称"), QString::fromUtf8(u8"本地目录"),
                                        QString::fromUtf8(u8"服务器目录"), QString::fromUtf8(u8"镜像站点")});
    m_views = new QStackedWidget(this);
    m_details = new QTreeView(m_views);
    m_details->setObjectName(QStringLiteral("sites"));
    m_details->setModel(m_model);
    m_details->setRootIsDecorated(false);
    m_details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts only from the edit key or a click on an already selected row. Only column 0
    // is editable, because LoadSites makes the other cells read-only.
    m_details->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_details->setAccessibleName(QStringLiteral("sites"));
    m_details->header()->setSectionsClickable(false); // column clicks do nothing
    m_details->setColumnWidth(0, 100);
    m_details->setColumnWidth(1, 150);
    m_details->setColumnWidth(2, 150);
    m_icons = new QListView(m_views);
    m_icons->setObjectName(QStringLiteral("sitesicons"));
    m_icons->setModel(m_model);
    // Sharing the details view's selection model keeps the selection when the view changes.
    // SelectedSites and UpdateActions read only this one model.
    m_icons->setSelectionModel(m_details->selectionModel());
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_icons->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setAccessibleName(QStringLiteral("sites"));
    m_views->addWidget(m_icons);
    m_views->addWidget(m_details);
    setCentralWidget(m_views);

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_details), static_cast<QAbstractItemView *>(m_icons)}) {
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { actfileopenExecute(); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The popup menu is looked up by name each time it is requested, so it does not matter
        // that BuildMenus creates it after this connection is made.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
            if (auto *menu = findChild<QMenu *>(QStringLiteral("PopupMenu1")))
                menu->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    connect(m_details->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::UpdateActions);
    // itemChanged also fires for text and data set in code, which is why SiteRenamed checks
    // m_loading.
    connect(m_model, &QStandardItemModel::itemChanged, this, &TForm1::SiteRenamed);
}

void TForm1::BuildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QString::fromUtf8(u8"文件(&F)"));
    file->setObjectName(QStringLiteral("menufile"));
    // These actions come from BuildActions, found by their object names.
    for (const char *name : {"actFilenew", "actfileopen", "actautorun", "actfiledelete", "actfileproperty", "acttime"})
        file->addAction(findChild<QAction *>(QLatin1String(name)));
    file->addSeparator();
    QAction *exit = MakeAction(file, "mfileexit", QString::fromUtf8(u8"退出(&X)"));
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    file->addAction(exit);

    QMenu *view = bar->addMenu(QString::fromUtf8(u8"查看(&V)"));
    view->setObjectName(QStringLiteral("menuview"));
    for (QAction *a : m_viewActions)
        view->addAction(a);

    m_windowMenu = bar->addMenu(QString::fromUtf8(u8"窗口(&W)"));
    m_windowMenu->setObjectName(QStringLiteral("mwindow"));
    // This disabled placeholder fills the window menu while no transfer window is open;
    // AddSiteWindow and RemoveSiteWindow swap it out and back in.
    m_windowNone = MakeAction(m_windowMenu, "mwindownone", Str(STR_NONE));
    m_windowNone->setEnabled(false);
    m_windowMenu->addAction(m_windowNone);

    m_optionMenu = bar->addMenu(QString::fromUtf8(u8"设置(&S)"));
    m_optionMenu->setObjectName(QStringLiteral("menuoption"));
    m_optionQuit = MakeAction(m_optionMenu, "moptionquit", QString::fromUtf8(u8"自动退出"));
    m_optionHangUp = MakeAction(m_optionMenu, "moptionhangup", QString::fromUtf8(u8"自动断线"));
    m_optionShutDown = MakeAction(m_optionMenu, "moptionshutdown", QString::fromUtf8(u8"自动关机"));
    for (QAction *a : {m_optionQuit, m_optionHangUp, m_optionShutDown}) {
        a->setCheckable(true);
        m_optionMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { OptionToggled(a); });
    }
    // The checks are read again from the common settings each time the menu opens, so changes
    // saved elsewhere show up.
    connect(m_optionMenu, &QMenu::aboutToShow, this, &TForm1::ReadOptionChecks);

    m_langMenu = bar->addMenu(QString::fromUtf8(u8"语言(&L)"));
    m_langMenu->setObjectName(QStringLiteral("menulang"));

    QMenu *help = bar->addMenu(QString::fromUtf8(u8"帮助(&H)"));
    help->setObjectName(QStringLiteral("menuhelp"));
    QAction *about = MakeAction(help, "mhelpabout", QString::fromUtf8(u8"关于本程序..."));
    connect(about, &QAction::triggered, this, [this] {
        Taboutform box(this);
        box.exec();
    });
    // No web or mail address exists for the program: both entries open the
    // documentation shipped with it.
    QAction *home = MakeAction(help, "mhelphomepage", QString::fromUtf8(u8"说明文档"));
    connect(home, &QAction::triggered, this, [this] { OpenDocument(QStringLiteral("README.md")); });
    QAction *mail = MakeAction(help, "mhelpmail", QString::fromUtf8(u8"问题反馈"));
    connect(mail, &QAction::triggered, this, [this] { OpenDocument(QStringLiteral("docs")); });
    help->addAction(about);
    help->addAction(home);
    help->addAction(mail);

    // The context menu shares the view actions and the site actions with the menu bar and the tool
    // bar, so their checks and enabled states match everywhere.
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu *popupView = popup->addMenu(QString::fromUtf8(u8"查看"));
    popupView->setObjectName(QStringLiteral("pmview"));
    for (QAction *a : m_viewActions)
        popupView->addAction(a);
    popup->addSeparator();
    for (const char *name : {"actFilenew", "actfileopen", "actfiledelete", "actfileproperty"})
        popup->addAction(findChild<QAction *>(QLatin1String(name)));
}

void TForm1::BuildToolBar()
{
    QToolBar *tools = addToolBar(QStringLiteral("tools"));
    tools->setObjectName(QStringLiteral("ToolBar2"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const char *name : {"actFilenew", "actfileopen", "actfiledelete", "actfileproperty"})
        tools->addAction(findChild<QAction *>(QLatin1String(name)));

    auto *viewMenu = new QMenu(this);
    viewMenu->setObjectName(QStringLiteral("psview"));
    for (QAction *a : m_viewActions)
        viewMenu->addAction(a);
    m_viewButton = new QToolButton(tools);
    m_viewButton->setObjectName(QStringLiteral("tbnView"));
    m_viewButton->setMenu(viewMenu);
    m_viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_viewButton->setAccessibleName(QStringLiteral("view"));
    // A click on the button's main part steps to the next view; the arrow part opens the view
    // menu.
    connect(m_viewButton, &QToolButton::clicked, this, &TForm1::CycleViewStyle);
    tools->addWidget(m_viewButton);
    tools->addAction(findChild<QAction *>(QStringLiteral("acttime")));
    tools->addAction(findChild<QAction *>(QStringLiteral("actautorun")));

    m_reportMenu = new QMenu(this);
    m_reportMenu->setObjectName(QStringLiteral("pmreport"));
    // The menu is rebuilt each time it opens, so it follows the current sites and their uselog
    // settings.
    connect(m_reportMenu, &QMenu::aboutToShow, this, &TForm1::RebuildReportMenu);
    RebuildReportMenu();
    auto *report = new QToolButton(tools);
    report->setObjectName(QStringLiteral("ToolButton3"));
    report->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    report->setMenu(m_reportMenu);
    report->setPopupMode(QToolButton::MenuButtonPopup);
    report->setToolTip(Str(STR_REPORT));
    report->setAccessibleName(Str(STR_REPORT));
    connect(report, &QToolButton::clicked, this, &TForm1::ShowProgramLog);
    tools->addWidget(report);
}

void TForm1::BuildTray()
{
    m_tray.SetIcon(windowIcon());
    m_tray.SetShowHint(true);
    m_tray.SetHint(QString::fromLatin1(VersionBanner));
    m_tray.SetCycleInterval(0);
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("PopupMenu4"));
    QAction *show = m_trayMenu->addAction(QString::fromUtf8(u8"显示"), this, &TForm1::RestoreFromTray);
    show->setObjectName(QStringLiteral("mtrayshow"));
    m_trayMenu->setDefaultAction(show);
    QAction *about = m_trayMenu->addAction(QString::fromUtf8(u8"关于本程序"), this, [this] {
        Taboutform box(this);
        box.exec();
    });
    about->setObjectName(QStringLiteral("mtrayabout"));
    QAction *tip = m_trayMenu->addAction(QString::fromUtf8(u8"每天知道多一些"));
    tip->setObjectName(QStringLiteral("mtraytip"));
    tip->setEnabled(false); // there are no tips to show
    m_trayMenu->addSeparator();
    QAction *exit = m_trayMenu->addAction(QString::fromUtf8(u8"退出"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("mtrayexit"));
    m_tray.SetPopupMenu(m_trayMenu);
    m_tray.OnClick = [this](TTrayIcon &) { RestoreFromTray(); };
}

void TForm1::BuildLanguageMenu()
{
    // The language menu is rebuilt after each switch, so the check mark follows LangFileName().
    m_langMenu->clear();
    auto *group = new QActionGroup(m_langMenu);
    for (const TLangFile &lang : AvailableLanguages()) {
        QAction *a = m_langMenu->addAction(lang.caption);
        a->setCheckable(true);
        a->setChecked(lang.path == LangFileName());
        group->addAction(a);
        // lang is captured by value because the list from AvailableLanguages is a temporary.
        connect(a, &QAction::triggered, this, [this, lang] {
            if (SwitchLanguage(lang.path, lang.caption))
                ApplyLanguage();
        });
    }
}

// --- Site list ----------------------------------------------------------------

void TForm1::LoadSites()
{
    // m_loading keeps SiteRenamed from reacting to the refill. The selection is saved by name,
    // because row positions change after the rows are removed.
    m_loading = true;
    const QStringList selected = SelectedSites();
    m_model->removeRows(0, m_model->rowCount());
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    QDir dir(SiteDir());
    // Hidden files are listed too, but names starting with a dot are skipped below.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        // completeBaseName drops only the last suffix, so "my.site.ini" gives the site "my.site".
        const QString name = file.completeBaseName();
        if (name.startsWith(QLatin1Char('.')))
            continue; // lock files and the like, not sites
        const TIniFile ini(file.absoluteFilePath());
        const QString options = QStringLiteral("options");
        auto *caption = new QStandardItem(icon, name);
        // The loaded name is stored under OldNameRole; SiteRenamed compares it with the edited
        // text.
        caption->setData(name, OldNameRole);
        QList<QStandardItem *> row{caption};
        for (const char *key : {"localdir", "remotedir", "mirrorsite"}) {
            auto *item = new QStandardItem(ini.ReadString(options, QLatin1String(key), QString()));
            item->setEditable(false);
            row << item;
        }
        m_model->appendRow(row);
    }
    // Sorting on column 0 fixes the list order by name. The schedule walk, the report menu and the
    // schedule form all take that order.
    m_model->sort(0);
    m_loading = false;
    for (const QString &name : selected)
        SelectSite(name);
    UpdateActions();
}

QStringList TForm1::SiteNamesInListOrder() const
{
    QStringList names;
    for (int r = 0; r < m_model->rowCount(); ++r)
        names << m_model->item(r, 0)->text();
    return names;
}

QStringList TForm1::SelectedSites() const
{
    QStringList names;
    // selectedRows comes in selection order. Sorting the row numbers gives list order, so picking
    // row 3 and then row 1 yields the names of rows 1 and 3.
    const QModelIndexList rows = m_details->selectionModel()->selectedRows(0);
    QList<int> order;
    for (const QModelIndex &i : rows)
        order << i.row();
    std::sort(order.begin(), order.end());
    for (int r : order)
        names << m_model->item(r, 0)->text();
    return names;
}

void TForm1::SelectSite(const QString &siteName)
{
    // Every row whose name matches is selected.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->item(r, 0)->text() == siteName) {
            const QModelIndex index = m_model->index(r, 0);
            m_details->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current index without changing the selection made just above.
            m_details->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
}

void TForm1::UpdateActions()
{
    const bool any = m_details->selectionModel()->hasSelection();
    m_open->setEnabled(any);
    m_delete->setEnabled(any);
    m_property->setEnabled(any);
}

void TForm1::SiteRenamed(QStandardItem *item)
{
    // Renames are only handled for user edits of the name column.
    if (m_loading || item->column() != 0)
        return;
    const QString oldName = item->data(OldNameRole).toString();
    const QString newName = item->text();
    if (newName == oldName)
        return;
    TSiteInfo site;
    site.Load(oldName);
    QString error;
    // When the rename fails, the old text is put back under m_loading, so that setText does not
    // come back here as a second rename.
    if (!site.Rename(newName, &error)) {
        ErrorBox(this, error);
        m_loading = true;
        item->setText(oldName);
        m_loading = false;
        return;
    }
    m_loading = true;
    // The new name becomes the base for the next rename. setData also emits itemChanged, hence the
    // guard.
    item->setData(newName, OldNameRole);
    m_loading = false;
}

void TForm1::SetViewStyle(int tag)
{
    // Any tag is folded into 0 to 3: 4 gives 0 and -1 gives 3, so CycleViewStyle wraps from
    // details back to large icons.
    m_viewStyle = ((tag % 4) + 4) % 4;
    switch (m_viewStyle) {
    case 0:
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setIconSize(QSize(32, 32));
        m_icons->setGridSize(QSize(100, 64));
        m_views->setCurrentWidget(m_icons);
        break;
    case 1:
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize(120, 24));
        m_views->setCurrentWidget(m_icons);
        break;
    case 2:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize());
        m_views->setCurrentWidget(m_icons);
        break;
    // Tag 3 switches to the details tree, which keeps its own column settings.
    default:
        m_views->setCurrentWidget(m_details);
        break;
    }
    for (int t = 0; t < 4; ++t)
        m_viewActions[t]->setChecked(t == m_viewStyle);
    // The tool-bar button takes the icon and text of the current view action; ApplyLanguage calls
    // this again to refresh the tip.
    m_viewButton->setIcon(m_viewActions[m_viewStyle]->icon());
    m_viewButton->setToolTip(m_viewActions[m_viewStyle]->text());
}

void TForm1::CycleViewStyle() { SetViewStyle(m_viewStyle + 1); }

// --- Actions -----------------------------------------------------------------

void TForm1::actFilenewExecute()
{
    // The dialog is opened without blocking and deletes itself on close. The list is reloaded only
    // if it is accepted.
    auto *dialog = new TSiteDialog(this, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetOldName(Str(STR_NEWSITE));
    connect(dialog, &QDialog::accepted, this, &TForm1::LoadSites);
    dialog->open();
}

void TForm1::actfileopenExecute()
{
    const QStringList selected = SelectedSites();
    // With several rows selected, only the first in list order is opened.
    if (!selected.isEmpty())
        OpenSite(selected.first());
}

void TForm1::actfiledeleteExecute()
{
    // SelectedSites is read once before the loop. Each site's window is closed first, and the site
    // is deleted only if that succeeds.
    for (const QString &name : SelectedSites()) {
        // A site with an open window: the window closes first (asking when
        // it is busy); when it stays open, the site stays too.
        if (!CloseWindowOf(name))
            continue;
        TSiteInfo site;
        site.Load(name);
        QString error;
        // A failed delete that leaves no message shows no box.
        if (!site.DeleteSite(name, &error) && !error.isEmpty())
            ErrorBox(this, error);
    }
    // The list is reloaded even if some deletes failed, so it matches the files on disk.
    LoadSites();
}

void TForm1::actfilepropertyExecute()
{
    const QStringList selected = SelectedSites();
    if (selected.isEmpty())
        return;
    // Properties edit one site at a time; a selection of more than one is refused with a message.
    if (selected.size() > 1) {
        ErrorBox(this, Str(STR_TOOMANY));
        return;
    }
    auto *dialog = new TSiteDialog(this, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetOldName(selected.first());
    // After acceptance, the list is reloaded and the name is read back from the dialog before the
    // row is selected and refreshed.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        LoadSites();
        const QString name = dialog->OldName();
        SelectSite(name);
        // The edited row shows its folders as paths: a trailing "/", and
        // the server folder with forward slashes.
        TSiteInfo site;
        site.Load(name);
        // m_loading keeps these cell changes away from SiteRenamed.
        m_loading = true;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            if (m_model->item(r, 0)->text() != name)
                continue;
            // localdir "D:/web" shows as "D:/web/", and a remotedir of "\pub\www" shows as
            // "/pub/www/".
            m_model->item(r, 1)->setText(WithTrailing(site.localdir, u'/'));
            m_model->item(r, 2)->setText(WithTrailing(QString(site.remotedir).replace(u'\\', u'/'), u'/'));
            m_model->item(r, 3)->setText(site.mirrorsite);
        }
        m_loading = false;
    });
    dialog->open();
}

void TForm1::acttimeExecute()
{
    // The schedule form is modal. It gets the site names in list order and the dial entries from
    // the shell services.
    TScheduleForm form(SiteNamesInListOrder(), m_services.dialEntries, this);
    form.exec();
}

bool TForm1::CloseWindowOf(const QString &siteName)
{
    // The first window of the site decides: its close() result is returned, false when the window
    // stays open. A site with no window gives true.
    for (const QPointer<Ttransform> &w : SiteWindows()) {
        if (w && w->SiteName() == siteName)
            return w->close();
    }
    return true;
}

void TForm1::OpenDocument(const QString &name)
{
    // An empty path from ShippedDocument means nothing is opened.
    const QString path = ShippedDocument(name);
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// --- Transfer windows -----------------------------------------------------------

Ttransform *TForm1::OpenSite(const QString &siteName)
{
    // A site that already has a window gets that window brought forward, not a second one.
    for (Ttransform *w : SiteWindows()) {
        if (w->SiteName() == siteName) {
            w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    }
    // The hooks receive the holder before the window exists. It is empty during the constructor
    // call and set right after, so the hooks can then reach their own window.
    auto holder = std::make_shared<QPointer<Ttransform>>();
    auto *window = new Ttransform(siteName, ProgramTransferHooks(this, holder));
    *holder = window;
    AddSiteWindow(window, siteName);
    window->show();
    return window;
}

void TForm1::OpenAutoSite(const QString &siteName, bool compare)
{
    for (Ttransform *w : SiteWindows()) {
        if (w->SiteName() != siteName)
            continue;
        // Two runs on one site would both write its list and records.
        if (w->Run().Ftp().Busy() || w->Run().Ftp().LoggedIn() || w->Run().Mode() != ModeIdle) {
            TReportInfo line;
            BeginReportEntry(line, LogFile(), siteName, ReportCommand, QString());
            EndReportEntry(line, StrFormat(STR_SITEBUSY, {siteName, QStringLiteral("siteward")}), 0);
            CloseReportFile();
            return;
        }
        w->StartAutoRun(compare);
        return;
    }
    // A site without a window gets a new one, which then starts the automatic run.
    Ttransform *window = OpenSite(siteName);
    window->StartAutoRun(compare);
}

void TForm1::AddSiteWindow(Ttransform *window, const QString &siteName)
{
    // The first window replaces the placeholder entry.
    if (m_windowNone) {
        m_windowMenu->removeAction(m_windowNone);
        m_windowNone->deleteLater();
        m_windowNone = nullptr;
    }
    QAction *entry = m_windowMenu->addAction(siteName);
    // The window pointer is stored in the entry so that RemoveSiteWindow can find it.
    entry->setData(QVariant::fromValue(static_cast<QObject *>(window)));
    QPointer<Ttransform> w(window);
    // The lambda holds a QPointer, so an entry whose window is gone does nothing.
    connect(entry, &QAction::triggered, this, [w] {
        if (w) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
    m_windows << w;
}

void TForm1::RemoveSiteWindow(Ttransform *window)
{
    for (QAction *a : m_windowMenu->actions()) {
        if (a->data().value<QObject *>() == window) {
            m_windowMenu->removeAction(a);
            a->deleteLater();
        }
    }
    // This removes the window's own entry and also any pointers already nulled by destroyed
    // windows.
    m_windows.removeAll(QPointer<Ttransform>(window));
    m_windows.removeAll(QPointer<Ttransform>());
    // With no entries left, the placeholder comes back.
    if (m_windowMenu->actions().isEmpty()) {
        m_windowNone = MakeAction(m_windowMenu, "mwindownone", Str(STR_NONE));
        m_windowNone->setEnabled(false);
        m_windowMenu->addAction(m_windowNone);
    }
    // The window is scheduled for deletion, not deleted at once.
    if (window)
        window->deleteLater();
}

QList<Ttransform *> TForm1::SiteWindows() const
{
    QList<Ttransform *> windows;
    // Nulled pointers are skipped, so callers only ever get live windows.
    for (const QPointer<Ttransform> &w : m_windows)
        if (w)
            windows << w.data();
    return windows;
}

bool TForm1::AnyWindowBusy() const
{
    // Only an upload in progress counts as busy for the end-of-run decision.
    for (Ttransform *w : SiteWindows())
        if (w->Run().Uploading())
            return true;
    return false;
}

void TForm1::SetMonitors(Ttransform *window, bool on, const QString &localPath, const QString &mirrorDir)
{
    // A monitor service from the shell takes the place of the built-in m_monitors.
    if (m_services.monitors)
        m_services.monitors(window, on, localPath, mirrorDir);
    else
        m_monitors.Set(window, on, localPath, mirrorDir);
}

// --- Schedule and end of run ------------------------------------------------------

void TForm1::RunDueSites() { StartWalk(false); }

void TForm1::RunMarkedSites() { StartWalk(true); }

void TForm1::StartWalk(bool anyTime)
{
    // While a walk is still running, further timer ticks and autorun clicks are ignored.
    if (m_walk && m_walk->Running())
        return;
    // The finished hook below restarts the timer.
    m_timer.stop(); // one walk at a time: the timer waits for it
    TDueWalkHooks hooks;
    // A walk may go on when ConnectionNeed says so. Otherwise the dial service decides. Without a
    // dial service, one line is logged and the walk is told false.
    hooks.ensureConnection = [this](TDueWalk &, std::function<void(bool)> done) {
        TSiteInfo settings;
        settings.LoadCommon();
        // Without a counting service, zero active dial connections are assumed.
        const int active = m_services.activeDialConnections ? m_services.activeDialConnections() : 0;
        if (ConnectionNeed(active, settings.usedial) == TConnectionNeed::Proceed) {
            done(true);
            return;
        }
        if (m_services.dial) {
            m_services.dial(this, std::move(done));
            return;
        }
        TReportInfo line;
        BeginReportEntry(line, LogFile(), Str(STR_NODIALSERVICE), ReportCommand, QString());
        EndReportEntry(line, QString(), 0);
        CloseReportFile();
        done(false);
    };
    hooks.openSite = [this](TDueWalk &, const QString &name, bool compare) { OpenAutoSite(name, compare); };
    // The timer restarts whatever the walk's results were.
    hooks.finished = [this](TDueWalk &, const QStringList &, bool) { m_timer.start(); };
    // The previous walk object is replaced only here, and only when it is not running.
    m_walk = std::make_unique<TDueWalk>(hooks);
    if (anyTime) {
        m_walk->RunMarkedSites(SiteNamesInListOrder());
    } else {
        // A clock service, when given, supplies the time in place of the system clock.
        const QTime now = m_services.clock ? m_services.clock() : QTime::currentTime();
        m_walk->RunDueSites(SiteNamesInListOrder(), ScheduleMinute(now.hour(), now.minute()));
    }
}

void TForm1::CheckFinished()
{
    TSiteInfo settings;
    settings.LoadCommon();
    const int active = m_services.activeDialConnections ? m_services.activeDialConnections() : 0;
    const TEndOfRunAction action = EndOfRunDecision(
        AnyWindowBusy(), {settings.autohangup, settings.autoshutdown, settings.autoclose}, active);
    // STR_COUNT is only a starting value; each case that does not return sets its own log text.
    StrId logText = STR_COUNT;
    switch (action) {
    case TEndOfRunAction::Nothing:
        return;
    case TEndOfRunAction::HangUpCountdown:
        // The hang-up countdown gets only hangUpAll; its other callbacks are null.
        m_countdown = new TFinishedForm(TFinishedForm::HangUp, {m_services.hangUpAll, nullptr, nullptr}, this);
        m_countdown->show();
        logText = STR_HANGUP;
        break;
    case TEndOfRunAction::ShutDownCountdown: {
        // The close callback holds a QPointer, so it does nothing once the main window is gone.
        QPointer<TForm1> self(this);
        m_countdown = new TFinishedForm(
            TFinishedForm::ShutDown,
            {m_services.hangUpAll, [self] { if (self) self->close(); }, m_services.powerOff}, this);
        m_countdown->show();
        logText = STR_SHUTDOWN;
        break;
    }
    case TEndOfRunAction::Quit:
        // The program ends once the current event is handled.
        QTimer::singleShot(0, this, &QWidget::close);
        logText = STR_CLOSE;
        break;
    }
    BeginReportEntry(m_shellLog, LogFile(), Str(logText), ReportCommand, QString());
    EndReportEntry(m_shellLog, QString(), 1);
    CloseReportFile();
}

// --- Reports, options, language --------------------------------------------------

void TForm1::ShowProgramLog()
{
    // The program log's title is the report caption followed by the window title.
    ShowReport(this, LogFile(), Str(STR_REPORT) + QLatin1Char(' ') + windowTitle());
}

void TForm1::RebuildReportMenu()
{
    m_reportMenu->clear();
    const QStringList names = SiteNamesInListOrder();
    // With no sites, the menu holds a single disabled placeholder.
    if (names.isEmpty()) {
        QAction *none = MakeAction(m_reportMenu, "mpreport", Str(STR_NONE));
        none->setEnabled(false);
        m_reportMenu->addAction(none);
        return;
    }
    for (const QString &name : names) {
        TSiteInfo site;
        site.Load(name);
        QAction *entry = m_reportMenu->addAction(name);
        // Sites that do not keep a log are listed but cannot be opened.
        entry->setEnabled(site.uselog);
        const QString file = site.RptFileName();
        // The file and the name are captured by value, because the menu outlives this loop.
        connect(entry, &QAction::triggered, this, [this, file, name] {
            ShowReport(this, file, Str(STR_REPORT) + QStringLiteral(" [") + name + QLatin1Char(']'));
        });
    }
}

void TForm1::ReadOptionChecks()
{
    TSiteInfo settings;
    settings.LoadCommon();
    m_optionQuit->setChecked(settings.autoclose);
    m_optionHangUp->setChecked(settings.autohangup);
    m_optionShutDown->setChecked(settings.autoshutdown);
}

void TForm1::OptionToggled(QAction *option)
{
    TSiteInfo settings;
    // The common settings are loaded fresh, one flag is changed and all are saved. The last branch
    // covers the shut-down option.
    settings.LoadCommon();
    if (option == m_optionQuit)
        settings.autoclose = option->isChecked();
    else if (option == m_optionHangUp)
        settings.autohangup = option->isChecked();
    else
        settings.autoshutdown = option->isChecked();
    // A failed save shows the settings file's path; the check mark stays as the user left it.
    if (!settings.SaveCommon())
        ErrorBox(this, Str(STR_FileWrite) + QStringLiteral(": ") + SettingsFile());
}

void TForm1::ApplyLanguage()
{
    ApplyFormTexts(this, QStringLiteral("main_form"));
    // SetViewStyle runs again so the view button's tip takes the new text of its action.
    SetViewStyle(m_viewStyle); // the view button's tip follows its action
    m_fileInfo->ApplyLanguage();
    // Open transfer windows take the new texts at once.
    for (Ttransform *w : SiteWindows())
        ApplyFormTexts(w, QStringLiteral("transfer_form"));
    if (m_windowNone)
        m_windowNone->setText(Str(STR_NONE));
    BuildLanguageMenu();
}

// --- Window events ----------------------------------------------------------------

void TForm1::showEvent(QShowEvent *event)
{
    // Texts are applied on every show, so the window is up to date when it reappears from the
    // tray.
    ApplyFormTexts(this, QStringLiteral("main_form"));
    SetViewStyle(m_viewStyle);
    m_fileInfo->ApplyLanguage();
    QMainWindow::showEvent(event);
}

void TForm1::changeEvent(QEvent *event)
{
    // The base handler runs first. The move to the tray is queued with a zero timer, so hiding
    // happens after this state change has been handled, not inside it.
    QMainWindow::changeEvent(event);
    // Minimised into the notification area, where there is one; without
    // one the window minimises as any other, or it could not come back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TTrayIcon::Available())
        QTimer::singleShot(0, this, &TForm1::MinimizeToTray);
}

void TForm1::MinimizeToTray()
{
    // Transfer windows are hidden along with the main window; RestoreFromTray shows only the main
    // window again.
    for (Ttransform *w : SiteWindows())
        w->hide();
    hide();
    m_tray.SetIconVisible(true);
}

void TForm1::RestoreFromTray()
{
    // Only the minimised bit is cleared, so other state bits such as maximised are kept.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    m_tray.SetIconVisible(false);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Every transfer window goes with the program; one that stays open (its
    // user said no to ending a session) keeps the program open too.
    for (Ttransform *w : SiteWindows()) {
        // The first window that refuses to close stops the program from closing. Windows closed
        // before it stay closed.
        if (!w->close()) {
            event->ignore();
            return;
        }
    }
    // The popup has no parent, so it is hidden here explicitly.
    m_fileInfo->hide();
    m_tray.SetIconVisible(false);
    event->accept();
}
