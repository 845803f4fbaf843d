/*
 * Turns the entry editor's job kind into an operation label and whether the path fields are
 * editable, and normalizes a typed remote path.
 */
#include "shell/entry_edit_rules.h"

#include "lang/string_table.h"
#include "sync/jobs/job.h"

TEntryEditRules EntryEditRules(int editMode)
{
    switch (editMode) {
    case JobDelete:
        return {Str(STR_DEL), false};
    case JobRemoveDir:
        return {Str(STR_RMD), false};
    case JobPutAscii:
    case JobPutBinary:
        return {Str(STR_PUT), true};
    case JobMakeDir:
        return {Str(STR_MKD), true};
    default:
        return {QString(), true};
    }
}

QString EditedRemotePath(const QString &typed)
{
    QString path = typed;
    // Example: "dir\sub\a.txt" becomes "dir/sub/a.txt".
    path.replace(u'\\', u'/');
    return path;
}
