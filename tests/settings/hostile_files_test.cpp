// The files that hold scrambled passwords (the settings file and the site
// files) are private to their owner whatever the umask, and never show a
// password in clear.

#include "platform/program_paths.h"
#include "settings/site_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

mode_t Mode(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 0777;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(HostileFiles, SettingsAndSiteFilesAreCreatedPrivateWhateverTheUmask)
{
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        UmaskGuard guard(mask);
        QDir().mkpath(SiteDir());
        const QString name = QStringLiteral("private_%1").arg(int(mask));
        TSiteInfo site;
        site.name = name;
        site.host = s("ftp.example.com");
        site.user = s("bob");
        site.passwd = s("Very-Secret-1");
        site.savepasswd = true;
        site.proxypasswd = s("Proxy-Secret-2");
        QFile::remove(site.IniFileName());
        ASSERT_TRUE(site.Save());
        EXPECT_EQ(Mode(site.IniFileName()), mode_t(0600)) << "umask " << mask;
        EXPECT_EQ(Mode(SettingsFile()), mode_t(0600)) << "umask " << mask;
        const QByteArray bytes = ReadAll(site.IniFileName()) + ReadAll(SettingsFile());
        EXPECT_FALSE(bytes.contains("Very-Secret-1"));
        EXPECT_FALSE(bytes.contains("Proxy-Secret-2"));

        // A save over an existing file that was readable by others makes it
        // private again.
        QFile::setPermissions(site.IniFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        site.passwd = s("Other-Secret-3");
        ASSERT_TRUE(site.Save());
        EXPECT_EQ(Mode(site.IniFileName()), mode_t(0600)) << "umask " << mask;

        TSiteInfo loaded;
        loaded.Load(name);
        EXPECT_EQ(loaded.passwd, s("Other-Secret-3"));
    }
}

} // namespace
