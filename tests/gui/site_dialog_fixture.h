#pragma once

// A shown site dialog on a sample site, with a fake owner, and the means
// to reach its controls and to answer the boxes it shows.

#include "common/message_boxes.h"
#include "gui/support/modal_answer.h"
#include "gui/support/sample_site.h"
#include "lang/lang_fixture.h"
#include "platform/program_paths.h"
#include "settings/site_family.h"
#include "settings/site_info.h"
#include "site_dialog/colour_button.h"
#include "site_dialog/site_dialog.h"
#include "support/qt_printers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

class SiteDialogTest : public LangTest
{
public:
    void SetUp() override
    {
        LangTest::SetUp();
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(QDir().mkpath(SiteDir()));
    }

    // The dialog on a saved sample site (or a new site for ""), shown.
    TSiteDialog &Open(const QString &name = QStringLiteral("sample"))
    {
        if (!name.isEmpty())
            SaveSampleSite(name, m_data.path());
        m_dialog = std::make_unique<TSiteDialog>(&m_owner);
        m_dialog->SetOldName(name);
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        return *m_dialog;
    }

    template <typename T = QWidget>
    T *Find(const char *name) const
    {
        T *w = m_dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit *Edit(const char *name) const { return Find<QLineEdit>(name); }
    QListWidget *List(const char *name) const { return Find<QListWidget>(name); }
    void Click(const char *name) const { Find<QPushButton>(name)->click(); }
    void SetText(const char *name, const QString &text) const { Edit(name)->setText(text); }
    static QStringList Items(const QListWidget *list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    // The site directory and the settings file, byte for byte.
    static QMap<QString, QByteArray> Snapshot()
    {
        QMap<QString, QByteArray> files;
        auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        files[QStringLiteral("settings")] = read(SettingsFile());
        for (const QString &f : QDir(SiteDir()).entryList(QDir::Files))
            files[f] = read(SiteDir() + f);
        return files;
    }

    // Presses a button that shows one message box; returns the box's text
    // and icon.
    std::pair<QString, QMessageBox::Icon> BoxFrom(const char *button)
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&icon](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                icon = box->icon();
            PressOk(modal);
        });
        Click(button);
        EXPECT_TRUE(answer.Answered()) << button << " showed no box";
        return {answer.SeenText(), icon};
    }

    QTemporaryDir m_data;
    TFakeSiteDialogOwner m_owner;
    std::unique_ptr<TSiteDialog> m_dialog;
};
