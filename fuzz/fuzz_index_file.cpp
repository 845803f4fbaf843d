// The merge of an archive's description file into a listing. Input: the
// first line lists extra names of the listing (tab-separated; a leading "/"
// makes a directory), the rest is the description file. Odd inputs go
// through MergeIndexFile (which reads, decodes and deletes a file), even ones
// through MergeIndexLines.

#include "fuzz_support.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/index_file.h"

#include <QFile>
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool throughFile = data[0] & 1;
    ++data;
    --size;

    QStringList directories{QStringLiteral("pub"), QStringLiteral("incoming")};
    QStringList files{QStringLiteral("readme.txt"), QStringLiteral("README.TXT"),
                      QStringLiteral("setup.exe")};
    QList<QByteArray> lines = FuzzSplit(data, size, '\n');
    for (const QByteArray &name : lines.value(0).split('\t')) {
        const QString text = QString::fromUtf8(name);
        if (text.startsWith(QLatin1Char('/')))
            directories << text.mid(1);
        else if (!text.isEmpty())
            files << text;
    }
    TMFtpFileInfoList directoryInfos, fileInfos;
    for (qsizetype i = 0; i < directories.size(); ++i)
        directoryInfos.Add(QStringLiteral("drwxr-xr-x"), QString(), QStringLiteral("0"), QString());
    // One row short: a listing whose lists disagree must not be read past.
    for (qsizetype i = 0; i + 1 < files.size(); ++i)
        fileInfos.Add(QStringLiteral("-rw-r--r--"), QString(), QStringLiteral("1"), QString());

    if (throughFile) {
        const qsizetype skip = lines.value(0).size() + (lines.size() > 1 ? 1 : 0);
        const QString path = FuzzWriteFile(QStringLiteral("index.tmp"), data + skip, size - size_t(skip));
        FUZZ_CHECK(MergeIndexFile(path, directories, files, directoryInfos, fileInfos), path);
        FUZZ_CHECK(!QFile::exists(path), QStringLiteral("the index file was not deleted"));
    } else {
        QStringList text;
        for (qsizetype i = 1; i < lines.size(); ++i)
            text << QString::fromUtf8(lines[i]);
        MergeIndexLines(text, directories, files, directoryInfos, fileInfos);
    }
    FUZZ_CHECK(directoryInfos.Count() == directories.size(), QStringLiteral("directory rows changed"));
    FUZZ_CHECK(fileInfos.Count() == files.size() - 1, QStringLiteral("file rows changed"));
    return 0;
}
