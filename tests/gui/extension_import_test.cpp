/*
 * Tests the dialog that collects file extensions from a directory tree. The fixture creates empty
 * files in a temporary directory and sets InitialDir before showing the dialog. Found extensions
 * are lowercased, keep their dot, and include "" for files without one, and files in
 * subdirectories count too. Button1 copies the extensions selected in list1 to list2 without
 * duplicates, and Button2 removes the ones selected in list2. btnbrowse opens a QFileDialog whose
 * chosen directory replaces the path and the scan.
 */
#include "extension_import/extension_import_dialog.h"
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

class ExtensionImportTest : public LangTest
{
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // Every file the tests make goes under m_data, so it must exist.
        ASSERT_TRUE(m_data.isValid());
    }

    void Make(const QString &relative)
    {
        const QString path = m_data.filePath(relative);
        // Creates the parent directories, so nested paths such as "web/sub/deep/c.PNG" work.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // Opening for writing creates an empty file; only its name matters to the scan.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    void Open(const QString &dir)
    {
        m_dialog.InitialDir = dir;
        m_dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    }

    QListWidget *List(const char *name) { return m_dialog.findChild<QListWidget *>(QLatin1String(name)); }
    void Click(const char *name) { m_dialog.findChild<QPushButton *>(QLatin1String(name))->click(); }
    void Select(const char *list, const QStringList &texts)
    {
        QListWidget *l = List(list);
        // Clears first, then selects exactly the items whose text is listed; listed texts that are
        // not in the list are ignored.
        l->clearSelection();
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setSelected(texts.contains(l->item(i)->text()));
    }

    QTemporaryDir m_data;
    TExtensionImportDialog m_dialog;
};

TEST_F(ExtensionImportTest, ListsEachExtensionOnceWithTheEmptyOne)
{
    // a.HTM and b.htm fold into one ".htm", and c gives the empty extension.
    Make("web/a.HTM");
    Make("web/b.htm");
    Make("web/c");
    // The path is shown as given, trailing slash included.
    Open(m_data.filePath("web") + "/");
    EXPECT_EQ(m_dialog.findChild<QLineEdit *>("epath")->text(), m_data.filePath("web") + "/");
    QStringList found = m_dialog.FoundExtensions();
    found.sort();
    EXPECT_EQ(found, (QStringList{"", ".htm"}));
    EXPECT_TRUE(m_dialog.ChosenExtensions().isEmpty());
}

TEST_F(ExtensionImportTest, MovesSelectedExtensionsDownOnce)
{
    Make("web/a.css");
    Make("web/sub/b.js");
    Make("web/sub/deep/c.PNG");
    Open(m_data.filePath("web"));
    Select("list1", {".css", ".png"});
    Click("Button1");
    // ".png" has already been moved and is not added again, while ".js" is appended, so list2
    // keeps the order of first moves.
    Select("list1", {".png", ".js"});
    Click("Button1");
    EXPECT_EQ(m_dialog.ChosenExtensions(), (QStringList{".css", ".png", ".js"}));
    // Moving copies: list1 still holds all three extensions.
    EXPECT_EQ(m_dialog.FoundExtensions().size(), 3) << "the upper list keeps its entries";

    Select("list2", {".css", ".js"});
    Click("Button2");
    // Removing ".css" and ".js" leaves only ".png".
    EXPECT_EQ(m_dialog.ChosenExtensions(), QStringList{".png"});
}

TEST_F(ExtensionImportTest, NothingSelectedSaysSo)
{
    Make("web/a.css");
    Open(m_data.filePath("web"));
    List("list1")->clearSelection();
    {
        // Starts at NoIcon, so a Critical result proves the box set it.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&icon](QWidget *m) {
            icon = qobject_cast<QMessageBox *>(m)->icon();
            PressOk(m);
        });
        Click("Button1");
        EXPECT_EQ(answer.SeenText(), Str(STR_OUTPUTSELECTFIRST));
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
    {
        // Starts at Critical, so a NoIcon result proves this second box is a plain one.
        QMessageBox::Icon icon = QMessageBox::Critical;
        ModalAnswer answer([&icon](QWidget *m) {
            icon = qobject_cast<QMessageBox *>(m)->icon();
            PressOk(m);
        });
        Click("Button2");
        EXPECT_EQ(answer.SeenText(), Str(STR_DELETESELECTFIRST));
        EXPECT_EQ(icon, QMessageBox::NoIcon) << "a plain message";
    }
    EXPECT_TRUE(m_dialog.ChosenExtensions().isEmpty());
}

TEST_F(ExtensionImportTest, AnotherFolderAddsToTheList)
{
    Make("one/a.css");
    Make("two/b.js");
    Make("two/c.CSS");
    Open(m_data.filePath("one"));
    ModalAnswer answer([this](QWidget *m) {
        auto *box = qobject_cast<QFileDialog *>(m);
        ASSERT_NE(box, nullptr);
        // The directory set here is the one the dialog takes as chosen once the box is accepted.
        box->setDirectory(m_data.filePath("two"));
        static_cast<QDialog *>(box)->accept();
    });
    Click("btnbrowse");
    EXPECT_EQ(m_dialog.findChild<QLineEdit *>("epath")->text(), m_data.filePath("two"));
    // The result matches folder two alone: b.js gives ".js", and c.CSS folds to ".css".
    EXPECT_EQ(m_dialog.FoundExtensions(), (QStringList{".css", ".js"}));

    // A cancelled browser changes nothing.
    ModalAnswer cancel([](QWidget *m) { qobject_cast<QDialog *>(m)->reject(); });
    // A rejected browser leaves the path as folder two.
    Click("btnbrowse");
    EXPECT_EQ(m_dialog.findChild<QLineEdit *>("epath")->text(), m_data.filePath("two"));
}

TEST_F(ExtensionImportTest, AnEmptyDirectoryScansNothing)
{
    // An empty InitialDir gives nothing to scan.
    Open(QString());
    EXPECT_TRUE(m_dialog.FoundExtensions().isEmpty());
}

} // namespace
