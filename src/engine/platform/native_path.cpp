#include "platform/native_path.h"

#include <QFileInfo>
#include <QStringEncoder>

#include <sys/stat.h>

TNativePath::TNativePath(const QString &path)
{
    QStringEncoder encoder(QStringEncoder::System, QStringEncoder::Flag::Stateless);
    bytes_.resize(encoder.requiredSpace(path.size()) + 1);
    char *end = encoder.appendToBuffer(bytes_.data(), path);
    *end = '\0';
}

bool LocalPathExists(const QString &path)
{
    // Relative names, resources and names with a NUL (which the system
    // would cut short) take Qt's own way.
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        return QFileInfo::exists(path);
    struct stat st;
    return ::stat(TNativePath(path).CStr(), &st) == 0;
}
