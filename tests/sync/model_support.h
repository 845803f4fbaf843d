#pragma once

// What the model tests share: item models over a tree and a job list, each
// checked by QAbstractItemModelTester (a broken contract aborts the test
// program), and a count of what the structures announced.

#include "sync/jobs/job.h"
#include "sync/models/file_tree_model.h"
#include "sync/models/job_list_model.h"
#include "sync/tree/file_tree.h"

#include <QAbstractItemModelTester>

#include <memory>

// The notifications one structure made, by kind; ranges counted once each.
struct TNotices
{
    int Inserts = 0;
    int InsertedRows = 0;
    int Removes = 0;
    int RemovedRows = 0;
    int Changes = 0;
    int Layouts = 0;
    int Resets = 0;
    int Total() const { return Inserts + Removes + Changes + Layouts + Resets; }
};

inline TListenerToken CountNotices(TFileTree &tree, TNotices &n)
{
    TFileTreeEvents e;
    e.Inserted = [&n](TFileTree &, TTreeNode *, int first, int last) {
        ++n.Inserts;
        n.InsertedRows += last - first + 1;
    };
    e.Removed = [&n](TFileTree &, TTreeNode *, int first, int last) {
        ++n.Removes;
        n.RemovedRows += last - first + 1;
    };
    e.Changed = [&n](TFileTree &, TTreeNode *, int, int, unsigned) { ++n.Changes; };
    e.LayoutChanged = [&n](TFileTree &) { ++n.Layouts; };
    e.Reset = [&n](TFileTree &) { ++n.Resets; };
    return tree.Listen(std::move(e));
}

inline TListenerToken CountNotices(TJobList &jobs, TNotices &n)
{
    TJobListEvents e;
    e.Inserted = [&n](TJobList &, int first, int last) {
        ++n.Inserts;
        n.InsertedRows += last - first + 1;
    };
    e.Removed = [&n](TJobList &, int first, int last) {
        ++n.Removes;
        n.RemovedRows += last - first + 1;
    };
    e.Changed = [&n](TJobList &, int, int, unsigned) { ++n.Changes; };
    e.Reset = [&n](TJobList &) { ++n.Resets; };
    return jobs.Listen(std::move(e));
}

struct TCheckedTreeModel
{
    explicit TCheckedTreeModel(TFileTree &tree)
        : Model(tree), Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }
    TFileTreeModel Model;
    QAbstractItemModelTester Tester;
};

struct TCheckedJobModel
{
    explicit TCheckedJobModel(TJobList &jobs)
        : Model(jobs), Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }
    TJobListModel Model;
    QAbstractItemModelTester Tester;
};

// The index of the node at path ("d/x.htm") in model, or an invalid one.
inline QModelIndex IndexAt(const TFileTreeModel &model, const QString &path)
{
    QModelIndex at;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const TTreeNode *node = model.Tree().FindChildExact(model.Node(at), name);
        if (!node)
            return {};
        at = model.IndexOf(node);
    }
    return at;
}
