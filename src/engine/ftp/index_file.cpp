#include "ftp/index_file.h"

#include "ftp/ftp_file_info_list.h"

#include <QFile>
#include <QMultiHash>

namespace {

// An index file is a server's text; one far bigger than any real archive
// index is read only up to here.
constexpr qint64 MaxIndexFileBytes = 32 * 1024 * 1024;

const QString KeeperRule = QString(78, u'-');
const QString WinSiteEnd = QString(78, u'*');

// Lines end in CR LF, LF or a lone CR, as text files from any system do.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

class TDescriptionTarget
{
public:
    TDescriptionTarget(const QStringList &directories, const QStringList &files,
                       TMFtpFileInfoList &directoryInfos, TMFtpFileInfoList &fileInfos)
        : m_directoryInfos(directoryInfos), m_fileInfos(fileInfos)
    {
        for (int i = 0; i < directories.size(); ++i)
            m_directories.insert(directories.at(i), i);
        for (int i = 0; i < files.size(); ++i)
            m_files.insert(files.at(i), i);
    }

    void SetDirectory(const QString &name, const QString &description)
    {
        Set(m_directories, m_directoryInfos, name, description);
    }
    void SetFile(const QString &name, const QString &description)
    {
        Set(m_files, m_fileInfos, name, description);
    }
    void SetEither(const QString &name, const QString &description)
    {
        SetDirectory(name, description);
        SetFile(name, description);
    }

private:
    static void Set(const QMultiHash<QString, int> &rows, TMFtpFileInfoList &infos,
                    const QString &name, const QString &description)
    {
        if (name.isEmpty())
            return;
        for (auto it = rows.constFind(name); it != rows.cend() && it.key() == name; ++it)
            infos.SetCell(it.value(), ficDescription, description);
    }

    QMultiHash<QString, int> m_directories;
    QMultiHash<QString, int> m_files;
    TMFtpFileInfoList &m_directoryInfos;
    TMFtpFileInfoList &m_fileInfos;
};

void MergeKeeperList(const QStringList &lines, TDescriptionTarget &target)
{
    qsizetype first = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i) == KeeperRule) {
            first = i + 1;
            break;
        }
    }
    if (first < 0)
        return;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(u' ');
        QString name = (blank < 0 ? line : line.left(blank)).trimmed();
        const QString description = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        if (name.endsWith(u'/')) {
            name.chop(1);
            target.SetDirectory(name, description);
        } else {
            target.SetFile(name, description);
        }
    }
}

void MergeDatedList(const QStringList &lines, TDescriptionTarget &target)
{
    for (qsizetype i = 9; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        target.SetEither(line.left(13).trimmed(), line.mid(33).trimmed());
    }
}

void MergeTwoLineList(const QStringList &lines, TDescriptionTarget &target)
{
    for (qsizetype i = 22; i + 1 < lines.size(); i += 2) {
        if (lines.at(i) == WinSiteEnd)
            break;
        target.SetEither(lines.at(i).left(13).trimmed(), lines.at(i + 1).trimmed());
    }
}

void MergeFixedColumnList(const QStringList &lines, TDescriptionTarget &target)
{
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString base = line.left(8).trimmed();
        const QString extension = line.mid(9, 3).trimmed();
        if (base.isEmpty())
            continue;
        // A file without extension is listed without a dot.
        const QString name = extension.isEmpty() ? base : base + u'.' + extension;
        target.SetEither(name, line.mid(40).trimmed());
    }
}

void MergeNameDescriptionList(const QStringList &lines, TDescriptionTarget &target)
{
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QString name;
        QString description;
        if (line.front() == u'"') {
            const qsizetype closing = line.indexOf(u'"', 1);
            if (closing < 0)
                continue;
            name = line.mid(1, closing - 1);
            description = line.mid(closing + 1).trimmed();
        } else {
            qsizetype blank = -1;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (line.at(i) == u' ' || line.at(i) == u'\t') {
                    blank = i;
                    break;
                }
            }
            if (blank < 0)
                continue;
            name = line.left(blank);
            description = line.mid(blank + 1).trimmed();
        }
        target.SetEither(name, description);
    }
}

} // namespace

void MergeIndexLines(const QStringList &lines,
                     const QStringList &directories, const QStringList &files,
                     TMFtpFileInfoList &directoryInfos, TMFtpFileInfoList &fileInfos)
{
    directoryInfos.ClearColumn(ficDescription);
    fileInfos.ClearColumn(ficDescription);
    TDescriptionTarget target(directories, files, directoryInfos, fileInfos);

    auto lineAt = [&lines](qsizetype i) { return i < lines.size() ? lines.at(i) : QString(); };
    if (lines.size() >= 2 && lines.at(0).contains(u"do not edit by hand!")
        && lines.at(0).toLower().contains(u"keeper")) {
        MergeKeeperList(lines, target);
    } else if (lineAt(1) == u"Some files may have been added or deleted since that date.  See") {
        MergeDatedList(lines, target);
    } else if (lineAt(1) == u"** WinSite (tm):  The Planet's Largest Software Archive for Windows") {
        MergeTwoLineList(lines, target);
    } else if (lineAt(2) == u"File     Ext     Size   Date     Time   Description") {
        MergeFixedColumnList(lines, target);
    } else {
        MergeNameDescriptionList(lines, target);
    }
}

bool MergeIndexFile(const QString &fileName,
                    const QStringList &directories, const QStringList &files,
                    TMFtpFileInfoList &directoryInfos, TMFtpFileInfoList &fileInfos)
{
    QString text;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(MaxIndexFileBytes));
    file.close();
    MergeIndexLines(SplitLines(text), directories, files, directoryInfos, fileInfos);
    if (!fileName.isEmpty())
        QFile::remove(fileName);
    return true;
}
