/*
 * Drives the shown site dialog through its skip, extension and command lists, its mirror menu, and
 * its browse and folder pickers. For each box a click will show, a ModalAnswer is armed before the
 * click, and that answer works the box from inside. Each test opens the dialog with Open() and
 * reaches widgets by object name. It then checks the list contents, what the fake owner recorded,
 * or the site as reloaded from disk with TSiteInfo::Load after OK.
 */
#include "gui/site_dialog_fixture.h"

// The site dialog's lists, menus and browse buttons.
namespace {

// With the default owner, where transfer is not set, both browse buttons show only an information
// box with STR_CANTUSE: btnbrowse on the local page and Button11 on the server page.
TEST_F(SiteDialogTest, BrowseFromTheMainWindowCannotBeUsed)
{
    Open();
    auto *pcskip = Find<QTabWidget>("pcskip");
    for (const char *button : {"btnbrowse", "Button11"}) {
        // Each button's parent widget is taken as its page in pcskip.
        pcskip->setCurrentWidget(Find<QWidget>(button)->parentWidget());
        const auto [text, icon] = BoxFrom(button);
        EXPECT_EQ(text, Str(STR_CANTUSE)) << button;
        EXPECT_EQ(icon, QMessageBox::Information) << button;
    }
}

// With transfer set, the browse boxes open and what is picked in them is appended to the skip
// lists. The owner records which local path and which server record file were browsed.
TEST_F(SiteDialogTest, BrowseFromATransferWindowAddsMissingEntries)
{
    m_owner.transfer = true;
    Open();
    auto *pcskip = Find<QTabWidget>("pcskip");

    // Local page: the local tree below the saved local path.
    pcskip->setCurrentIndex(0);
    // IMG/ is put in first. Two rows are then added from the tree, yet the expected list gains
    // only index.html, and the failure note shows that img/ counts as present because it differs
    // from IMG/ only in case.
    List("lfiles")->addItem("IMG/");
    ModalAnswer local([](QWidget *modal) {
        auto *tree = modal->findChild<QTreeView *>("lists");
        ASSERT_NE(tree, nullptr);
        for (int row : {0, 1}) {
            tree->setCurrentIndex(tree->model()->index(row, 0));
            PressButton(modal, "btnadd");
        }
        PressButton(modal, "btnok");
    });
    Click("btnbrowse");
    EXPECT_EQ(m_owner.source.lastLocalPath, m_data.path() + "/web/");
    EXPECT_EQ(Items(List("lfiles")), (QStringList{"drafts/", "img/raw/", "IMG/", "index.html"}))
        << "img/ is there in another case";

    // Server page: the tree of the site's server record.
    pcskip->setCurrentIndex(1);
    ModalAnswer remote([](QWidget *modal) {
        // The box title is STR_REMOTEDIR followed by the site's remote path, /htdocs/.
        EXPECT_EQ(modal->windowTitle(), Str(STR_REMOTEDIR) + "/htdocs/");
        auto *tree = modal->findChild<QTreeView *>("lists");
        ASSERT_NE(tree, nullptr);
        for (int row : {0, 1}) { // cgi-bin/, stats/
            tree->setCurrentIndex(tree->model()->index(row, 0));
            PressButton(modal, "btnadd");
        }
        PressButton(modal, "btnok");
    });
    Click("Button11");
    EXPECT_EQ(m_owner.source.lastRdrFile, SiteDir() + "sample.rdr");
    // stats/ was already a saved entry, so of the two picks only cgi-bin/ is appended.
    EXPECT_EQ(Items(List("rfiles")), (QStringList{"stats/", "cgi-bin/"}));

    // Cancel adds nothing.
    ModalAnswer cancel([](QWidget *modal) {
        auto *tree = modal->findChild<QTreeView *>("lists");
        // Row 2 is added inside the box, but btncancel then discards it, so the list keeps its two
        // entries.
        tree->setCurrentIndex(tree->model()->index(2, 0));
        PressButton(modal, "btnadd");
        PressButton(modal, "btncancel");
    });
    Click("Button11");
    EXPECT_EQ(Items(List("rfiles")), (QStringList{"stats/", "cgi-bin/"}));
}

// RebuildMirrorMenu lists STR_NONE, then every owner site name except the one in ename, and checks
// the entry that matches emirrorsite.
TEST_F(SiteDialogTest, MirrorMenu)
{
    m_owner.siteNames = {"home", "sample", "shop"};
    Open();
    SetText("emirrorsite", "shop");
    QMenu *menu = m_dialog->RebuildMirrorMenu();
    ASSERT_EQ(menu->objectName(), "pmmirrorsite");
    QStringList captions;
    QString checked;
    for (QAction *a : menu->actions()) {
        captions << a->text();
        if (a->isChecked())
            checked = a->text();
    }
    EXPECT_EQ(captions, (QStringList{Str(STR_NONE), "home", "shop"})) << "without the site itself";
    EXPECT_EQ(checked, "shop");

    // Triggering an entry writes its caption into emirrorsite. Entry 0 (STR_NONE) writes empty
    // text instead.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(Edit("emirrorsite")->text(), "home");
    menu = m_dialog->RebuildMirrorMenu();
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(2)->isChecked());
    menu->actions().at(0)->trigger();
    EXPECT_EQ(Edit("emirrorsite")->text(), "");

    // A mirror no longer in the list checks the first item; the menu
    // follows the name being typed.
    SetText("emirrorsite", "gone");
    // With ename now home, the menu offers sample and shop. The unknown mirror gone leaves
    // STR_NONE checked.
    SetText("ename", "home");
    menu = m_dialog->RebuildMirrorMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(1)->text(), "sample");
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
}

// A new skip entry starts as STR_NEWSKIPDIR in an open in-place editor. Backslashes typed there
// become forward slashes, but only in the local list.
TEST_F(SiteDialogTest, InPlaceEditOfLocalSkipEntriesUsesSlashes)
{
    Open();
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    QListWidget *lfiles = List("lfiles");
    Click("btnaddskip");
    // The two saved entries plus the new one give three rows.
    ASSERT_EQ(lfiles->count(), 3);
    EXPECT_EQ(lfiles->item(2)->text(), Str(STR_NEWSKIPDIR));
    auto *editor = lfiles->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "the new entry is being edited";
    // Selecting all first makes the typing replace the placeholder instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "img\\old\\");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits after the key has been handled.
    QApplication::processEvents();
    EXPECT_TRUE(m_dialog->isVisible()) << "Return ends the edit, not the dialog";
    EXPECT_EQ(lfiles->item(2)->text(), "img/old/");

    // The server list keeps what is typed.
    Find<QTabWidget>("pcskip")->setCurrentIndex(1);
    QListWidget *rfiles = List("rfiles");
    Click("Button9");
    ASSERT_EQ(rfiles->count(), 2);
    // The server entry is set directly on the item, without the editor, and it keeps its backslash
    // after saving too.
    rfiles->item(1)->setText("a\\b");
    EXPECT_EQ(rfiles->item(1)->text(), "a\\b");

    Click("btnok");
    TSiteInfo saved;
    saved.Load("sample");
    EXPECT_EQ(saved.skiplocalfiles, (QStringList{"drafts/", "img/raw/", "img/old/"}));
    EXPECT_EQ(saved.skipremotefiles, (QStringList{"stats/", "a\\b"}));
}

TEST_F(SiteDialogTest, DeletingListEntries)
{
    Open();
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    // Nothing selected: the skip lists say so, the command list does not.
    EXPECT_EQ(BoxFrom("btndelskip").first, Str(STR_MUSTSELECTED));
    EXPECT_EQ(BoxFrom("Button13").first, Str(STR_MUSTSELECTED));
    Click("Button8");
    EXPECT_EQ(List("commands")->count(), 1);

    QListWidget *lfiles = List("lfiles");
    // Both selected rows are removed by one click.
    lfiles->item(0)->setSelected(true);
    lfiles->item(1)->setSelected(true);
    Click("btndelskip");
    EXPECT_EQ(lfiles->count(), 0);
    List("commands")->item(0)->setSelected(true);
    Click("Button8");
    EXPECT_EQ(List("commands")->count(), 0);

    // Extension lists: the selected entry, nothing without one.
    QListWidget *ascfiles = List("ascfiles");
    // With no selection Button2 removes nothing, and no box is answered for it.
    ascfiles->clearSelection();
    Click("Button2");
    EXPECT_EQ(ascfiles->count(), 3);
    ascfiles->setCurrentRow(1);
    Click("Button2");
    // The saved list is .txt, .htm, .html; removing row 1 takes out .htm.
    EXPECT_EQ(Items(ascfiles), (QStringList{".txt", ".html"}));
}

// The typed answer is split on commas, each piece is trimmed, blank pieces are dropped, a missing
// leading dot is added and the text is lower-cased; entries already present are skipped. For
// ascfiles, ".HTML, txt,, php" yields .html, .txt and .php, and only .php is new. The cases share
// one open dialog.
TEST_F(SiteDialogTest, AddBoxAppendsTheTypedExtensions)
{
    Open();
    struct Case
    {
        const char *button;
        const char *list;
        const char *answer;
        bool ok;
        QStringList after;
    };
    const Case cases[] = {
        {"Button1", "ascfiles", ".HTML, txt,, php", true, {".txt", ".htm", ".html", ".php"}},
        {"Button3", "skipfiles", ".HTML, txt,, php", true, {".bak", ".html", ".txt", ".php"}},
        {"Button3", "skipfiles", "tmp", false, {".bak", ".html", ".txt", ".php"}},
    };
    for (const Case &c : cases) {
        QString title;
        ModalAnswer answer([&](QWidget *modal) {
            auto *box = qobject_cast<QInputDialog *>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            box->setTextValue(QString::fromLatin1(c.answer));
            // The rejected third case leaves skipfiles exactly as the second case left it.
            c.ok ? box->accept() : box->reject();
        });
        Click(c.button);
        EXPECT_EQ(title, Str(STR_INPUTTITLE));
        EXPECT_EQ(Items(List(c.list)), c.after) << c.button << " " << c.answer;
    }
}

// The import box lists the extensions found under the saved local directory, with an empty entry
// among them, and every one is selected and taken. .html is already in ascfiles, so only the empty
// entry and .gif follow the three saved ones. Their order is not fixed, hence the sorts.
TEST_F(SiteDialogTest, ImportAppendsOnlyMissingExtensions)
{
    Open();
    // The import scans the directory as saved, not the text being edited.
    SetText("elocaldir", "/nowhere/");
    QStringList found;
    ModalAnswer answer([&found](QWidget *modal) {
        auto *list1 = modal->findChild<QListWidget *>("list1");
        ASSERT_NE(list1, nullptr);
        for (int i = 0; i < list1->count(); ++i) {
            found << list1->item(i)->text();
            list1->item(i)->setSelected(true);
        }
        PressButton(modal, "Button1");
        PressButton(modal, "Button3");
    });
    Click("btnimport1");
    found.sort();
    EXPECT_EQ(found, (QStringList{"", ".gif", ".html"}));
    QStringList after = Items(List("ascfiles"));
    EXPECT_EQ(after.mid(0, 3), (QStringList{".txt", ".htm", ".html"}));
    QStringList added = after.mid(3);
    added.sort();
    EXPECT_EQ(added, (QStringList{"", ".gif"}));
}

// The folder chosen in the file box, titled STR_SELECTPATH, goes into elocaldir with its
// upper-case letters and its space unchanged.
TEST_F(SiteDialogTest, ChosenLocalFolderKeepsItsCase)
{
    const QString folder = m_data.path() + "/Web Site";
    ASSERT_TRUE(QDir().mkpath(folder));
    Open();
    QString title;
    ModalAnswer answer([&](QWidget *modal) {
        auto *box = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        // The folder opened and taken as it is: no listing to wait for.
        box->setDirectory(folder);
        static_cast<QDialog *>(box)->accept();
    });
    Click("Button5");
    EXPECT_EQ(title, Str(STR_SELECTPATH));
    EXPECT_EQ(Edit("elocaldir")->text(), folder);
}

} // namespace
