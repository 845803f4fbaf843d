/*
 * Tests the skip-select dialog against the fixed tree of TFixtureTreeSource. Open fills the dialog
 * in local or remote mode, shows it and expands the tree. Add finds a tree node by its row numbers
 * and presses the add button. Each test then checks the list through Chosen(), the window caption,
 * or which source fill was called. Files(), Click() and the object names "btnadd", "btndel",
 * "btndelall" and "btnok" tie the tests to the dialog's widget names, so renaming a widget breaks
 * these tests.
 */
#include "gui/support/sample_site.h"
#include "lang/lang_fixture.h"
#include "skip_select/skip_select_dialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

class SkipSelectTest : public LangTest
{
protected:
    // remote picks the server-side caption path and the fixture's FillRemote. Local mode uses
    // "/srv/web/" and FillLocal. Both modes pass the same rdr path. The window must be exposed
    // before the tree is expanded.
    void Open(bool remote)
    {
        m_dialog.Fill(&m_source, remote, remote ? QStringLiteral("/htdocs/") : QStringLiteral("/srv/web/"),
                      QStringLiteral("/sites/sample.rdr"));
        m_dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
        m_dialog.TreeView()->expandAll();
    }

    // Selects the tree node at path (rows from the top) and presses ">".
    void Add(std::initializer_list<int> rows)
    {
        QTreeView *tree = m_dialog.TreeView();
        QModelIndex index;
        // Walks down from the invalid root index, one level for each row number. For example, {0,
        // 1} takes row 0 at the top (img) and then row 1 under it (Old), following the order in
        // which the fixture adds entries.
        for (int row : rows)
            index = tree->model()->index(row, 0, index);
        // A failed ASSERT returns only from Add. The test is still marked failed, but it goes on
        // running.
        ASSERT_TRUE(index.isValid());
        tree->setCurrentIndex(index);
        Click("btnadd");
    }

    void Click(const char *name) { m_dialog.findChild<QPushButton *>(QLatin1String(name))->click(); }
    QListWidget *Files() { return m_dialog.findChild<QListWidget *>(QStringLiteral("files")); }

    TFixtureTreeSource m_source;
    TSkipSelectDialog m_dialog;
};

TEST_F(SkipSelectTest, LocalFillAndCaption)
{
    Open(false);
    EXPECT_EQ(m_source.lastLocalPath, "/srv/web/");
    EXPECT_EQ(m_dialog.windowTitle(), Str(STR_LOCALDIR) + "/srv/web/");
    // The two rows are the top-level entries FillLocal adds: img and index.html.
    EXPECT_EQ(m_dialog.TreeView()->model()->rowCount(), 2);
}

TEST_F(SkipSelectTest, RemoteFillAndCaption)
{
    Open(true);
    EXPECT_EQ(m_source.lastRdrFile, "/sites/sample.rdr");
    // A remote fill does not touch the local-path record, which stays empty.
    EXPECT_TRUE(m_source.lastLocalPath.isEmpty());
    EXPECT_EQ(m_dialog.windowTitle(), Str(STR_REMOTEDIR) + "/htdocs/");
}

TEST_F(SkipSelectTest, AddsNodePathsOnceWithoutRegardToCase)
{
    Open(false);
    Add({0});       // img/
    Add({0, 1});    // img/Old/
    Add({0, 0});    // img/logo.gif
    Add({1});       // index.html
    // Adding img/ a second time leaves the list at four entries. Folder paths end in "/" and file
    // paths do not.
    Add({0});       // img/ again
    EXPECT_EQ(m_dialog.Chosen(), (QStringList{"img/", "img/Old/", "img/logo.gif", "index.html"}));
    // The same path in another case is there already.
    Files()->item(1)->setText("IMG/OLD/");
    Add({0, 1});
    EXPECT_EQ(m_dialog.Chosen(), (QStringList{"img/", "IMG/OLD/", "img/logo.gif", "index.html"}));
}

TEST_F(SkipSelectTest, NothingSelectedAddsNothing)
{
    Open(false);
    m_dialog.TreeView()->clearSelection();
    m_dialog.TreeView()->setCurrentIndex(QModelIndex());
    Click("btnadd");
    EXPECT_TRUE(m_dialog.Chosen().isEmpty());
}

TEST_F(SkipSelectTest, RemovingEntries)
{
    Open(false);
    Add({0});
    Add({0, 0});
    Add({1});
    // Selects img/ and index.html, so "btndel" removes both and leaves only img/logo.gif.
    Files()->item(0)->setSelected(true);
    Files()->item(2)->setSelected(true);
    Click("btndel");
    EXPECT_EQ(m_dialog.Chosen(), QStringList{"img/logo.gif"});

    // A double click removes the entry under it.
    Add({1});
    QListWidget *files = Files();
    files->clearSelection();
    // After Add({1}) the list holds logo.gif and index.html, so item 1 is index.html. The full
    // press, release and double-click sequence at its centre removes it.
    const QRect rect = files->visualItemRect(files->item(1));
    QTest::mousePress(files->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(files->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(files->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(m_dialog.Chosen(), QStringList{"img/logo.gif"});

    Add({1});
    Click("btndelall");
    EXPECT_TRUE(m_dialog.Chosen().isEmpty());
}

TEST_F(SkipSelectTest, OkAndCancelAreTheDefaultAndEscape)
{
    Open(false);
    Add({1});
    auto *ok = m_dialog.findChild<QPushButton *>("btnok");
    EXPECT_TRUE(ok->isDefault());
    // Escape rejects the dialog and hides it, while "btnok" stays the default button.
    QTest::keyClick(&m_dialog, Qt::Key_Escape);
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(m_dialog.isVisible());
}

} // namespace
