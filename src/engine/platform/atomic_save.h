#pragma once

// Replacing a file in one step: the new content goes to a temporary file
// beside it, which is renamed over the file only once every byte of it was
// written. A full or read-only disk therefore leaves the previous file as it
// was, never an empty or truncated one.
//
// QSaveFile alone does not promise that: its writes are buffered, and a
// buffer that fails to reach the disk when the file is committed (ENOSPC on
// flush) is not noticed, so an empty temporary file used to replace the old
// one. Every buffered byte is flushed and checked here before the commit.
//
// The reason of the last failure per file ("No space left on device") is
// kept for the front ends, whose file-error callbacks only carry the name.
// The engine saves on one thread, so a plain table serves.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// True when fileName now holds exactly bytes. permissions, when given, are
// set on the new file (the settings files keep scrambled passwords: 0600).
bool SaveFileAtomically(const QString &fileName, const QByteArray &bytes,
                        QFileDevice::Permissions permissions = {});

// Records / forgets why writing fileName failed (SaveFileAtomically does this
// itself; appenders such as the report call it too).
void NoteFileWriteError(const QString &fileName, const QString &reason);
void ForgetFileWriteError(const QString &fileName);

// The reason the last write of fileName failed, or empty when it did not.
QString FileWriteError(const QString &fileName);
