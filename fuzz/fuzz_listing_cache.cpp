// The listing cache. Even first byte: the rest is a planted cache file that
// is loaded, and when it loads, saved and loaded again (the two loads must
// agree). Odd first byte: the rest is "server\nuser\ndirectory" and the
// cache file names built from it must stay inside the cache directory.

#include "fuzz_support.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_cache.h"
#include "ftp/listing_parser.h"

#include <QDate>
#include <QStringList>

namespace {

TMFtpListingCache *g_cache = nullptr;

void CheckFileName(const QString &key)
{
    const QString name = TMFtpListingCache::FileNameForKey(key);
    FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."), key);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')), key);
    FUZZ_CHECK(!FuzzHasControl(name), key);
    FUZZ_CHECK(name.toUtf8().size() <= 255, key);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    g_cache = new TMFtpListingCache(FuzzDirectory() + QStringLiteral("cache/"), QDate(2026, 12, 12));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        const QList<QByteArray> parts = FuzzSplit(data + 1, size - 1, '\n');
        const TMFtpCacheKeys keys = TMFtpListingCache::Keys(QString::fromUtf8(parts.value(0)),
                                                            QString::fromUtf8(parts.value(1)),
                                                            QString::fromUtf8(parts.value(2)));
        CheckFileName(keys.Directories);
        CheckFileName(keys.Files);
        FUZZ_CHECK(TMFtpListingCache::FileNameForKey(keys.Directories)
                       != TMFtpListingCache::FileNameForKey(keys.Files),
                   keys.Files);
        return 0;
    }

    const QString key = QStringLiteral("fuzz.cached");
    FuzzWriteFile(QStringLiteral("cache/") + TMFtpListingCache::FileNameForKey(key), data + 1, size - 1);
    QStringList names;
    TMFtpFileInfoList infos;
    if (!g_cache->Load(key, names, infos, 0)) {
        FUZZ_CHECK(names.isEmpty() && infos.Count() == 0, QStringLiteral("failed load changed the lists"));
        return 0;
    }
    FUZZ_CHECK(names.size() == infos.Count(), QStringLiteral("rows disagree"));
    for (const QString &name : names)
        FUZZ_CHECK(IsAcceptableListingName(name), name);

    FUZZ_CHECK(g_cache->Save(key, names, infos), QStringLiteral("save"));
    QStringList again;
    TMFtpFileInfoList againInfos;
    FUZZ_CHECK(g_cache->Load(key, again, againInfos, 0), QStringLiteral("saved cache does not load"));
    FUZZ_CHECK(again == names, QStringLiteral("names changed by a save"));
    FUZZ_CHECK(againInfos.Count() == infos.Count(), QStringLiteral("rows changed by a save"));
    return 0;
}
