#pragma once

// What the upload-list entry editor shows and gives back for one entry.
// The entry's kind is the upload list's job kind (the row's image index):
// a delete only names what goes, so its paths are not edited.

#include <QString>

struct TEntryEditRules {
    QString Operation;  // the operation label; empty for an unknown kind
    bool FieldsEnabled; // the local and remote fields can be edited
};

// The rules for an entry of kind editMode (a TJobKind value, or anything).
TEntryEditRules EntryEditRules(int editMode);

// The remote path as the editor returns it: every "\" becomes "/".
QString EditedRemotePath(const QString &typed);
