/*
 * Tests TFileTree: how siblings are ordered and the name comparisons behind that order, case
 * folding, the pre-order walk with its levels and indexes, the by-name lookup and how it follows
 * changes, sorted insertion, removal notices reaching upload jobs, and the check on entry names
 * from a listing.
 */
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "tree_fixture.h"

#include <QCollator>

#include <algorithm>

#include <gtest/gtest.h>

// BuildTree sorts the tree. "Alpha" and "alpha" are equal without regard to case, so the
// upper-case 'A' puts "Alpha" first. "Gamma" goes after "delta", and its children are sorted too,
// with Y before z.
TEST(FileTree, SiblingsSortWithoutRegardToCaseThenByCase)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/w/"),
              {{"beta"}, {"alpha"}, {"Gamma/"}, {"Alpha"}, {"delta"}, {"Gamma/z"}, {"Gamma/Y"}});
    EXPECT_EQ(Names(tree), (QStringList{"Alpha", "alpha", "beta", "delta", "Gamma", "  Y", "  z"}));
    // After sorting, each root's Row must match its position.
    for (int r = 0; r < tree.RootCount(); ++r)
        EXPECT_EQ(tree.Root(r)->Row(), r);
}

namespace {

// Reduces a comparison result of any size to -1, 0 or 1, so results from different comparers can
// be checked against each other.
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

// Works out the reference order for every ordered pair. For example, "Z" and "z" tie under the
// collator and under the case-blind code point comparison, so the case-sensitive comparison puts
// "Z" first.
TEST(FileTree, NameOrderFollowsTheCollatorThenCase)
{
    // Every pair of these, both ways, against the order as defined: the
    // locale's case-blind collation, then case-blind code points, then case.
    const QStringList names = {
        "", "a", "A", "b", "B", "ab", "aB", "Ab", "abc", "a b", "a-b", "a_b", "a.b", "a~", "a[", "A[",
        "Z", "z", "_", "^", "`", "@", "[", "{", "0", "10", "9", "file0001.html", "File0001.HTML",
        "file0001.htm", "dir015", "Dir015", "dir15", "index.htm", "Index.htm", "INDEX.HTM",
        QString::fromUtf8("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("Et\xc3\xa9"), "ete", "etf",
        QString::fromUtf8("\xe2\x84\xaa"), "k", "K", QString::fromUtf8("\xe2\x84\xaax"), "kx", "ky",
        QString::fromUtf8("stra\xc3\x9f" "e"), "strasse", QString::fromUtf8("a\xc3\xa9"), "ae", "af",
        QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("x\xf0\x9f\x98\x80"), "x",
    };
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode off, "10" sorts before "9", character by character.
    collator.setNumericMode(false);
    for (const QString &a : names) {
        for (const QString &b : names) {
            int caseBlind = Sign(collator.compare(a, b));
            // The code point comparison splits names that the collator alone calls equal.
            if (caseBlind == 0)
                caseBlind = Sign(QString::compare(a, b, Qt::CaseInsensitive));
            const int full = caseBlind != 0 ? caseBlind : Sign(QString::compare(a, b, Qt::CaseSensitive));
            SCOPED_TRACE(QString(a + QStringLiteral(" | ") + b).toStdString());
            // CompareNames is only the case-blind part. NameSortsBefore also breaks the tie on
            // case.
            EXPECT_EQ(Sign(CompareNames(a, b)), caseBlind);
            EXPECT_EQ(NameSortsBefore(a, b), full < 0);
        }
    }
}

// FoldedName must equal Qt's toCaseFolded for each name, including the empty one and non-ASCII
// ones.
TEST(FileTree, FoldedNamesAreQtsCaseFolding)
{
    const QStringList names = {
        "", "a", "A", "index.htm", "Index.HTM", "@[`{", "dir015/", "0123456789", "a b-c_d.e~f",
        QString::fromUtf8("\xc3\x89t\xc3\xa9"), QString::fromUtf8("stra\xc3\x9f" "e"), QString::fromUtf8("\xe2\x84\xaa"),
        QString::fromUtf8("x\xf0\x90\x90\x80"), QString::fromUtf8("\xce\xa3\xcf\x82"),
    };
    for (const QString &name : names)
        EXPECT_EQ(FoldedName(name), name.toCaseFolded()) << name.toStdString();
}

// Walk visits nodes in pre-order, and the level it passes equals the node's own Level. NodeAt
// indexes the same order: 2 is a.gif, and 5 is one past the last of the 5 nodes, which gives
// nullptr.
TEST(FileTree, PreOrderLevelsAndNodePath)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/w/"),
              {{"img/"}, {"img/icons/"}, {"img/icons/a.gif", 5}, {"img/logo.gif", 2048}, {"index.htm", 9}});
    std::vector<QString> paths;
    std::vector<int> levels;
    tree.Walk([&](TTreeNode *n, int level) {
        paths.push_back(NodePath(n));
        levels.push_back(level);
        EXPECT_EQ(n->Level(), level);
    });
    EXPECT_EQ(paths, (std::vector<QString>{"img/", "img/icons/", "img/icons/a.gif", "img/logo.gif",
                                           "index.htm"}));
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 1, 0}));
    EXPECT_EQ(tree.Count(), 5);
    EXPECT_EQ(NodePath(tree.NodeAt(2)), QStringLiteral("img/icons/a.gif"));
    EXPECT_EQ(tree.NodeAt(5), nullptr);
}

// FindChild returns an exact match when one exists. Otherwise it returns the first sibling equal
// without regard to case; "Page.htm" sorts before "page.htm", so "PAGE.HTM" finds it.
// FindChildExact only matches case exactly.
TEST(FileTree, FindChildPrefersTheExactNameAndFollowsChanges)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/w/"), {{"Page.htm"}, {"page.htm"}, {"Other.htm"}});
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("page.htm"))->Text(), QStringLiteral("page.htm"));
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("Page.htm"))->Text(), QStringLiteral("Page.htm"));
    // No exact match: the first equal without regard to case in sibling order.
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("PAGE.HTM"))->Text(), QStringLiteral("Page.htm"));
    EXPECT_EQ(tree.FindChildExact(nullptr, QStringLiteral("OTHER.htm")), nullptr);

    // The index follows additions, removals and renames.
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = QStringLiteral("new.htm");
    // Add does not sort, but the lookup must find the new node straight away.
    TTreeNode *added = tree.Add(nullptr, std::move(info));
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("NEW.HTM")), added);
    // Once "Page.htm" is gone, the case-blind lookup falls to "page.htm".
    tree.Remove(tree.FindChildExact(nullptr, QStringLiteral("Page.htm")));
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("PAGE.HTM"))->Text(), QStringLiteral("page.htm"));
    // After a rename, the old name finds nothing.
    tree.SetText(added, QStringLiteral("renamed.htm"));
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("new.htm")), nullptr);
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("renamed.htm")), added);
    // The three left are page.htm, Other.htm and renamed.htm.
    EXPECT_EQ(tree.Count(), 3);
}

// AddSorted puts "D" between "c" and "e" without regard to case, and the Row of the "e" it moved
// along becomes 3.
TEST(FileTree, AddSortedKeepsOrder)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/w/"), {{"a"}, {"c"}, {"e"}});
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = QStringLiteral("D");
    tree.AddSorted(nullptr, std::move(info));
    EXPECT_EQ(Names(tree), (QStringList{"a", "c", "D", "e"}));
    EXPECT_EQ(tree.FindChild(nullptr, QStringLiteral("d"))->Row(), 2);
    EXPECT_EQ(tree.Root(3)->Row(), 3);
}

// std::stable_sort with NameSortsBefore is the reference. In the row with "a" twice, the second
// "a" must land after the first.
TEST(FileTree, AddSortedPlacesEachNameWhereASortWould)
{
    // Each row: names added one by one into an empty folder. The folder
    // must read as a stable sort of them would, an equal name going after
    // the one already there.
    const std::vector<QStringList> rows = {
        {"a", "b", "c"},
        {"c", "b", "a"},
        {"b", "d", "a", "c", "e"},
        {"a", "A", "a", "B", "b"},
        {"index.htm", "Index.htm", "img", "IMG", "i"},
        {"z", "y", "z", "x", "z"},
        {"10.htm", "9.htm", "1.htm", "_x", "-y", ".z"},
        {"\u00e9t\u00e9", "ete", "Et\u00e9", "f", "e"},
    };
    for (const QStringList &names : rows) {
        SCOPED_TRACE(names.join(u' ').toStdString());
        TFileTree tree;
        for (const QString &name : names) {
            auto info = std::make_unique<TMyFtpFileInfo>();
            info->FileName = name;
            tree.AddSorted(nullptr, std::move(info));
        }
        QStringList expected = names;
        std::stable_sort(expected.begin(), expected.end(), NameSortsBefore);
        EXPECT_EQ(Names(tree), expected);
        for (int row = 0; row < tree.RootCount(); ++row)
            EXPECT_EQ(tree.Root(row)->Row(), row);
    }
}

// The listener hands the top of each removed subtree to DropLocalNodes. Removing "d" must clear
// the job holding x below it but leave y's job alone. Clear passes nullptr, which clears y's job
// as well.
TEST(FileTree, RemovalsReachTheJobsHoldingNodes)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/w/"), {{"d/"}, {"d/x.htm", 3}, {"y.htm", 4}});
    TJobList jobs;
    const TListenerToken removing = OnTreeRemoving(tree, [&jobs](TTreeNode *removed) { jobs.DropLocalNodes(removed); });
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/w"), QStringLiteral("/r"));
    TTreeNode *x = tree.FindChild(tree.FindChild(nullptr, QStringLiteral("d")), QStringLiteral("x.htm"));
    TTreeNode *y = tree.FindChild(nullptr, QStringLiteral("y.htm"));
    // Each job holds a local node from the tree, so that the removal can reach it.
    TUploadJob *jx = jobs.AddJob(*site, nullptr, x, nullptr, AddJobUpload);
    TUploadJob *jy = jobs.AddJob(*site, nullptr, y, nullptr, AddJobUpload);
    ASSERT_TRUE(jx && jy);

    tree.Remove(tree.FindChild(nullptr, QStringLiteral("d")));
    EXPECT_EQ(jx->LocalNode, nullptr);
    EXPECT_EQ(jy->LocalNode, y);
    // Removing "d" takes both d and x, leaving y only.
    EXPECT_EQ(tree.Count(), 1);

    tree.Clear();
    EXPECT_EQ(jy->LocalNode, nullptr);
    EXPECT_TRUE(tree.IsEmpty());
}

// IsSafeEntryName rejects names that are empty, "." or "..", or that hold a slash or a control
// character such as newline, CR, tab or DEL. Dots inside a name, blanks, backslashes and non-ASCII
// letters pass.
TEST(RemoteNames, UnsafeEntryNames)
{
    for (const char *bad : {"", ".", "..", "a/b", "/", "x\ny", "x\ry", "tab\there", "del\x7f"})
        EXPECT_FALSE(IsSafeEntryName(QString::fromLatin1(bad))) << bad;
    for (const char *good : {"...", "a b.htm", "..x", "x..", "a\\b", "über.htm"})
        EXPECT_TRUE(IsSafeEntryName(QString::fromUtf8(good))) << good;
}
