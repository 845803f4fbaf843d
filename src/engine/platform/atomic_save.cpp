#include "platform/atomic_save.h"

#include <QHash>
#include <QMutex>
#include <QSaveFile>

#include <cerrno>

namespace {

// Saves also run on worker threads (a big site's list and record).
QMutex &WriteErrorsLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QString> &WriteErrors()
{
    static QHash<QString, QString> errors;
    return errors;
}

} // namespace

void NoteFileWriteError(const QString &fileName, const QString &reason)
{
    const QMutexLocker lock(&WriteErrorsLock());
    WriteErrors().insert(fileName, reason);
}

void ForgetFileWriteError(const QString &fileName)
{
    const QMutexLocker lock(&WriteErrorsLock());
    WriteErrors().remove(fileName);
}

QString FileWriteError(const QString &fileName)
{
    const QMutexLocker lock(&WriteErrorsLock());
    return WriteErrors().value(fileName);
}

bool SaveFileAtomically(const QString &fileName, const QByteArray &bytes,
                        QFileDevice::Permissions permissions)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        NoteFileWriteError(fileName, file.errorString());
        return false;
    }
    if (permissions)
        file.setPermissions(permissions);
    // flush() is what reports a full disk for a file smaller than the
    // device's buffer; commit() would link the empty file in place.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // A short write leaves the device with "Unknown error"; the system's
        // reason for the refused rest is still in errno.
        const int reason = errno;
        NoteFileWriteError(fileName, reason != 0 ? qt_error_string(reason) : file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        NoteFileWriteError(fileName, file.errorString());
        return false;
    }
    ForgetFileWriteError(fileName);
    return true;
}
