#pragma once

// A transfer window on a site served by a real FTP server (pyftpdlib on
// 127.0.0.1), and the steps a user takes in it.

#include "transfer_window/transfer_window.h"

#include "ftp/tm_ftp.h"
#include "lang/lang_fixture.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/real_ftp_server.h"
#include "support/wait_until.h"
#include "sync/run/upload_run.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>


inline QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 509) & 0xff);
    return bytes;
}

inline bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class TransferWindowServer : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        server = std::make_unique<RealFtpServer>(FtpServerKind::Pyftpdlib);
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
        local = localDir.path() + u'/';
    }

    void TearDown() override
    {
        window.reset();
        server.reset();
        LangTest::TearDown();
    }

    // Saves the site the window opens; tweak adjusts it first.
    void SaveSite(const std::function<void(TSiteInfo &)> &tweak = {})
    {
        TSiteInfo site;
        site.name = QStringLiteral("win");
        site.host = QStringLiteral("127.0.0.1");
        site.port = server->port();
        site.user = RealFtpServer::User();
        site.passwd = RealFtpServer::Password();
        site.savepasswd = true;
        site.localdir = local;
        site.remotedir = server->homePath();
        site.passive = true;
        site.notdelexe = false;
        site.neverdel = false; // a global setting: saved with SaveCommon below
        site.successjob = false;
        site.autoclose = site.autohangup = site.autoshutdown = false;
        site.disablecommand = true;
        site.comparetype = 1;
        site.judgelen = true;
        site.saveserverdir = false;
        if (tweak)
            tweak(site);
        ASSERT_TRUE(site.SaveCommon());
        ASSERT_TRUE(site.Save());
    }

    void Open(TTransferHooks hooks = {})
    {
        window = std::make_unique<Ttransform>(QStringLiteral("win"), std::move(hooks));
        window->Run().SetSaveCoalesceMs(0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The local tree and the list are read by a worker.
        ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000));
    }

    QAction *Action(const char *name) const
    {
        auto *a = window->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    void Trigger(const char *name)
    {
        QAction *a = Action(name);
        ASSERT_TRUE(a->isEnabled()) << name << " is disabled";
        a->trigger();
        // A compare or a rescan runs on a worker: its outcome is there once over.
        ASSERT_TRUE(waitUntil([this] { return !window->Run().Busy(); }, 15000)) << name;
    }

    QString StatusText() const { return window->findChild<QLabel *>(QStringLiteral("statustext"))->text(); }
    QString PendingPanel() const { return window->findChild<QLabel *>(QStringLiteral("pendingtext"))->text(); }
    QTableView *Queue() const { return window->findChild<QTableView *>(QStringLiteral("uplist")); }
    QPlainTextEdit *Pane() const { return window->findChild<QPlainTextEdit *>(QStringLiteral("RichEdit1")); }

    // Connect and wait until the server tree is there and the window is ready.
    bool ConnectAndWait()
    {
        Trigger("actconnect");
        return waitUntil([this] {
            return window->Run().Ftp().LoggedIn() && window->Run().Mode() == ModeIdle
                   && window->Buttons().Upload && !window->Buttons().Abort && !window->Run().Busy();
        }, 15000);
    }

    bool UploadAndWait()
    {
        Trigger("actupload");
        return waitUntil([this] { return !window->Run().Uploading() && !window->DeleteQuestion(); }, 60000);
    }

    // The open message box of that name, or nullptr.
    QMessageBox *Box(const char *name) const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName() == QLatin1String(name))
                return box;
        return window->findChild<QMessageBox *>(QLatin1String(name));
    }

    std::unique_ptr<RealFtpServer> server;
    QTemporaryDir localDir;
    QString local;
    std::unique_ptr<Ttransform> window;
};


#include "sync/models/file_tree_model.h"
#include "sync/tree/file_tree.h"

#include <QAbstractProxyModel>
#include <QMenu>

// Selects node in the tree view of that name, as a click would.
inline void SelectInTree(QWidget *window, const char *treeName, TTreeNode *node)
{
    auto *tree = window->findChild<QTreeView *>(QLatin1String(treeName));
    ASSERT_NE(tree, nullptr) << treeName;
    auto *proxy = qobject_cast<QAbstractProxyModel *>(tree->model());
    auto *model = qobject_cast<TFileTreeModel *>(proxy->sourceModel());
    const QModelIndex index = proxy->mapFromSource(model->IndexOf(node));
    ASSERT_TRUE(index.isValid());
    tree->setCurrentIndex(index);
}

// Opens the popup menu of that name and chooses the item when the menu
// enables it; false when it is disabled.
inline bool ChoosePopupItem(QWidget *window, const char *menuName, const char *item)
{
    auto *menu = window->findChild<QMenu *>(QLatin1String(menuName));
    auto *action = menu ? menu->findChild<QAction *>(QLatin1String(item)) : nullptr;
    EXPECT_NE(action, nullptr) << menuName << " " << item;
    if (!action)
        return false;
    menu->popup(QPoint(0, 0));
    const bool enabled = action->isEnabled();
    menu->hide();
    if (enabled)
        action->trigger();
    return enabled;
}
