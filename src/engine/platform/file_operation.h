#pragma once

// Copy, move, rename or delete files and directory trees in one call, the
// way a desktop file manager does it: deleting with undo moves the items
// to the freedesktop trash, and a name that is already taken can be
// replaced by a free one ("name (2).ext").
//
// The operation runs to its end inside Execute(); it has no window of its
// own, so the confirmation and progress options are accepted and kept but
// change nothing (the caller asks before it executes). A caller that wants
// to stop a long operation sets an abort check, which is asked before each
// source item; AbortByUser() then says the operation was cut short.
//
// Collisions (the target of a copy, move or rename exists): with
// fofRenameOnCollision the item takes the first free name "name (N).ext"
// (N from 2); otherwise, with fofNoConfirmation an existing file is
// replaced, and in every other case the item fails.

#include <QFlags>
#include <QString>
#include <QStringList>
#include <functional>

enum TFileMode { foCopy, foDelete, foMove, foRename };

enum TFileOption : unsigned {
    fofMultiDestFiles = 0x1,
    fofConfirmMouse = 0x2,
    fofSilent = 0x4,
    fofRenameOnCollision = 0x8,
    fofNoConfirmation = 0x10,
    fofWantMappingHandle = 0x20,
    fofAllowUndo = 0x40,
    fofFilesOnly = 0x80,
    fofSimpleProgress = 0x100,
    fofNoConfirmMkDir = 0x200,
};
Q_DECLARE_FLAGS(TFileOptions, TFileOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileOptions)

// Execute()'s results; 0 is success.
enum TFileOperationResult : int {
    FileOpOk = 0,
    FileOpNoSource = 1,    // Source names nothing
    FileOpNotFound = 2,    // a source item does not exist
    FileOpCollision = 3,   // a target exists and may not be replaced or renamed around
    FileOpFailed = 4,      // the file system refused (permissions, full disk, no trash)
    FileOpAborted = 5,     // the abort check stopped the operation
    FileOpBadTarget = 6,   // no usable destination (missing, or inside the source)
};

class TFileOperation
{
public:
    TFileMode Mode = foCopy;
    TFileOptions Options = {fofAllowUndo, fofRenameOnCollision};
    QString Source;      // one or more paths separated by ";"
    QString Destination; // target path (several, ";"-separated, with fofMultiDestFiles)
    QString Title;       // progress title; kept for fofSimpleProgress

    // The code of Mode in the shell's numbering (move 1, copy 2, delete 3,
    // rename 4).
    static int ModeCode(TFileMode mode);

    // Asked before each source item; true stops the operation.
    void SetAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Performs the operation on every source item, going on after a failed
    // item; returns FileOpOk or the first failure's code.
    int Execute();

    bool AbortByUser() const { return m_abortByUser; }
    // What failed, one line per failed item; empty after success.
    QStringList Errors() const { return m_errors; }

private:
    int DeleteItem(const QString &path);
    int TransferItem(const QString &source, const QString &target);
    void Fail(int code, const QString &text);

    std::function<bool()> m_abortCheck;
    bool m_abortByUser = false;
    int m_result = FileOpOk;
    QStringList m_errors;
};

// The paths of a ";"-separated list, blanks around each item and empty
// items dropped.
QStringList SplitFileList(const QString &list);

// The first name "base (N).suffix", N from 2, that does not exist in dir.
QString FreeCollisionName(const QString &dir, const QString &name);

// Moves path (a file or a directory tree) to the user's trash. False when
// the trash cannot be reached; the item then stays where it was.
bool MoveToTrash(const QString &path, QString *pathInTrash = nullptr);
