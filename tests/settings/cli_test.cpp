/*
 * Runs the built command-line program as a child process against a throw-away program directory
 * and checks its exit code, its output and the files it leaves. Run sets the environment (program
 * directory, language and an optional password), feeds standard input, waits, and captures both
 * streams. Snapshot reads the settings file and every site file byte for byte, so a failing
 * command can be shown to write nothing. The tests cover adding, listing, showing, setting,
 * renaming and deleting sites, certificate trust, language choice, the encoding of printed lines,
 * and a portable install that keeps its state beside the program.
 */
#include "platform/ini_file.h"
#include "settings/site_info.h"
#include "settings_fixture.h"

#include <QProcess>

#include <algorithm>

namespace {

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CliTest : public SettingsTest
{
protected:
    CliResult Run(const QStringList &args, const QByteArray &input = QByteArray(),
                  const QString &password = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SITEWARD_HOME", ProgramDir());
        // The inherited password variable is removed, so only the password argument can supply
        // one.
        env.remove("SITEWARD_PASSWORD");
        // The user's language; until one is chosen it picks the messages.
        env.insert("LANGUAGE", language);
        // A null password leaves the variable unset, while an empty non-null one sets it to an
        // empty value.
        if (!password.isNull())
            env.insert("SITEWARD_PASSWORD", password);
        p.setProcessEnvironment(env);
        // Both the home variable and the working directory point at ProgramDir(), so a relative
        // --local path ends up under it either way.
        p.setWorkingDirectory(ProgramDir());
        p.start(QStringLiteral(SITEWARD_CLI_PATH), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        // Input is written even when it is empty, and the channel is then closed, so a command
        // reading a password from stdin meets end of input instead of waiting.
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        CliResult r;
        // A crash or kill gives -1 instead of whatever exitCode would report, so a test expecting
        // 0 fails.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString language = QStringLiteral("zh_CN"); // the built-in texts

    // The site directory and settings file, byte for byte.
    QMap<QString, QByteArray> Snapshot() const
    {
        QMap<QString, QByteArray> files;
        files["settings"] = ReadFile(SettingsFile());
        // Only plain files in the site directory are read; two snapshots compare equal only if
        // every name and every byte matches.
        for (const QString &f : QDir(SiteDir()).entryList(QDir::Files))
            files[f] = ReadFile(SiteDir() + f);
        return files;
    }

    void Add(const QString &name)
    {
        // Adds a site with default options and a local directory under web/, and fails the calling
        // test unless the command exits with 0.
        const CliResult r = Run({"add", name, "--host", "ftp.example.com", "--local", "web/" + name, "--remote",
                                 "/www/" + name});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
};

TEST_F(CliTest, NewSitesUseTlsAndTrustTakesAFingerprint)
{
    Add("secure");
    // --plain turns off the explicit TLS that a new site gets by default.
    CliResult r = Run({"add", "open", "--host", "ftp.example.com", "--local", "web/open", "--remote", "/", "--plain"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    TSiteInfo site;
    site.Load("secure");
    EXPECT_EQ(site.tls, 1) << "explicit TLS unless --plain";
    EXPECT_EQ(site.port, 21);
    site.Load("open");
    EXPECT_EQ(site.tls, 0);
    r = Run({"show", "secure"});
    EXPECT_TRUE(r.out.contains("\ntls = 1\n")) << r.out.toStdString();

    // 64 lower-case hex digits; trust prints and stores them as 32 upper-case pairs joined by
    // colons.
    const QString hex = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const QString canonical = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:"
                              "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";
    r = Run({"trust", "secure", hex});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(canonical)) << r.out.toStdString();
    site.Load("secure");
    EXPECT_EQ(site.trustedcert, canonical);
    EXPECT_EQ(site.host, "ftp.example.com") << "the rest of the file stays";

    // Too few digits, non-hex digits, a missing fingerprint and an unknown site must each exit
    // with a nonzero code.
    for (const QStringList &bad : {QStringList{"trust", "secure", "12:34"},
                                   QStringList{"trust", "secure", hex.left(62) + "zz"},
                                   QStringList{"trust", "secure"},
                                   QStringList{"trust", "nosuchsite", hex}}) {
        r = Run(bad);
        EXPECT_NE(r.exitCode, 0) << bad.join(' ').toStdString();
    }
    site.Load("secure");
    EXPECT_EQ(site.trustedcert, canonical) << "a refused trust changes nothing";
}

TEST_F(CliTest, AddListShowSetRenameDelete)
{
    // Backslashes in --remote become slashes, the password is read from stdin without its line
    // feed, and --save-password keeps it in the site file.
    CliResult r = Run({"add", "alpha", "--host", "ftp.example.com", "--port", "2121", "--user", "bob", "--local",
                       "web", "--remote", "\\www\\alpha", "--password-stdin", "--save-password"},
                      "s3cret pass\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    TSiteInfo site;
    site.Load("alpha");
    EXPECT_EQ(site.host, "ftp.example.com");
    EXPECT_EQ(site.port, 2121);
    EXPECT_EQ(site.user, "bob");
    EXPECT_EQ(site.passwd, "s3cret pass");
    EXPECT_TRUE(site.savepasswd);
    EXPECT_EQ(site.localdir, ProgramDir() + "web/") << "made absolute, case kept";
    EXPECT_EQ(site.remotedir, "/www/alpha");
    EXPECT_TRUE(site.passive) << "passive unless --active";
    // The new site is listed in the settings file's upsites section.
    EXPECT_EQ(TIniFile(SettingsFile()).ReadSection("upsites"), QStringList{"alpha"});
    Add("beta");

    r = Run({"sites"});
    ASSERT_EQ(r.exitCode, 0);
    // Each sites line holds the name, the local directory and the remote directory, each followed
    // by a tab.
    EXPECT_EQ(r.out, "alpha\t" + ProgramDir() + "web/\t/www/alpha\t\n"
                         "beta\t" + ProgramDir() + "web/beta/\t/www/beta\t\n");

    r = Run({"show", "alpha"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("\nhost = ftp.example.com\n"));
    // show masks the password and also prints the global settings.
    EXPECT_TRUE(r.out.contains("\npasswd = ********\n"));
    EXPECT_FALSE(r.out.contains("s3cret"));
    EXPECT_TRUE(r.out.contains("\nerrortimes = 3\n")) << "the global settings are shown too";
    EXPECT_TRUE(r.out.contains("\npassive = 1\n"));

    r = Run({"set", "alpha", "mirrorsite", "beta"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each extra argument becomes one list entry, with its backslashes turned into slashes.
    r = Run({"set", "alpha", "skiplocalfiles", "tmp\\", "private/notes.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Run({"set", "alpha", "begintime", "07:05"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Run({"set", "alpha", "specialdate", "2024/02/29"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // --global writes the shared settings; the colour name clwhite is read back as 0xFFFFFF.
    r = Run({"set", "--global", "backcolor", "clwhite"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Here passwd is read from stdin; a visible value on the command line is refused, as the error
    // test shows.
    r = Run({"set", "alpha", "passwd", "--password-stdin"}, "other\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    site.Load("alpha");
    site.LoadSchedule("alpha");
    EXPECT_EQ(site.mirrorsite, "beta");
    EXPECT_EQ(site.skiplocalfiles, (QStringList{"tmp/", "private/notes.txt"}));
    EXPECT_EQ(site.begintime, "07:05");
    EXPECT_EQ(site.specialdate, "2024/02/29");
    EXPECT_EQ(site.backcolor, 0xFFFFFF);
    EXPECT_EQ(site.passwd, "other");

    r = Run({"rename", "alpha", "gamma"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(SiteDir() + "gamma.ini"));
    EXPECT_FALSE(QFileInfo::exists(SiteDir() + "alpha.ini"));
    // Renaming both moves the ini file and replaces the old name in upsites.
    EXPECT_EQ(TIniFile(SettingsFile()).ReadSection("upsites"), (QStringList{"beta", "gamma"}));

    r = Run({"delete", "gamma"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Run({"sites"}).out, "beta\t" + ProgramDir() + "web/beta/\t/www/beta\t\n");
}

// Every printed line is its text in UTF-8 and a line feed, whatever its
// characters and length.
TEST_F(CliTest, PrintsEachLineAsUtf8WithItsLineFeed)
{
    // This is the absolute form that add makes of the relative "web".
    const QString local = ProgramDir() + "web/";
    // "name\tlocal\tremote\t": the padding makes lines of exactly these lengths.
    const auto padded = [&](const QString &name, qsizetype length) {
        // The name, the local directory and four single characters (the leading slash and three
        // tabs) are subtracted, so the line is exactly length characters before its line feed.
        return "/" + QString(length - name.size() - local.size() - 4, u'r');
    };
    // Characters that take two and three bytes in UTF-8, one outside the basic plane stored as a
    // surrogate pair, lines around 512 characters, and a long line with a non-ASCII start.
    const QList<QPair<QString, QString>> sites = {
        {"plain", "/www/plain"},
        {"accents", QString::fromUtf16(u"/www/été/中文")},
        {"pair", QString::fromUtf16(u"/www/\U0001F600x")},
        {"l511", padded("l511", 511)},
        {"l512", padded("l512", 512)},
        {"l513", padded("l513", 513)},
        {"wide", QString::fromUtf16(u"/é") + QString(600, u'w')},
    };
    for (const auto &[name, remote] : sites) {
        const CliResult r = Run({"add", name, "--host", "h", "--local", "web", "--remote", remote});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    QProcess p;
    // Started directly instead of through Run, so standard output is kept as raw bytes and
    // compared with the expected UTF-8.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SITEWARD_HOME", ProgramDir());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SITEWARD_CLI_PATH), {"sites"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    QList<QPair<QString, QString>> listed = sites; // by name
    // sites prints in name order, so the expected text is built from a sorted copy.
    std::sort(listed.begin(), listed.end());
    QByteArray expected;
    for (const auto &[name, remote] : listed)
        expected += (name + u'\t' + local + u'\t' + remote + u'\t').toUtf8() + '\n';
    EXPECT_EQ(out, expected);
    // Confirms the padding: the l512 entry's name, local directory and remote, plus three tabs,
    // add up to 512 characters.
    EXPECT_EQ(sites[4].first.size() + local.size() + sites[4].second.size() + 3, 512);
}

TEST_F(CliTest, ErrorsPrintOneLineAndWriteNothing)
{
    Add("one");
    Add("two");
    const auto before = Snapshot();
    // Each case breaks one rule: a scheme on a host, an empty host, a port with a letter or of 0,
    // a name already taken or holding a slash or .., a missing --remote, an unknown option or key,
    // a value out of range or not a boolean, --active given a value, a time or date that does not
    // exist, a mirror that is unknown or the site itself, errortimes set on a site, a password on
    // the command line, and a global proxy with a scheme or an unknown colour.
    const QStringList bad[] = {
        {"add", "three", "--host", "ftp://host", "--local", "w", "--remote", "r"},
        {"add", "three", "--host", "", "--local", "w", "--remote", "r"},
        {"add", "three", "--host", "h", "--local", "w", "--remote", "r", "--port", "21x"},
        {"add", "one", "--host", "h", "--local", "w", "--remote", "r"},
        {"add", "a/b", "--host", "h", "--local", "w", "--remote", "r"},
        {"add", "three", "--host", "h", "--local", "w"},
        {"add", "three", "--host", "h", "--local", "w", "--remote", "r", "--bogus"},
        {"rename", "one", "two"},
        {"rename", "one", "../x"},
        {"rename", "nosuch", "x"},
        {"delete", "nosuch"},
        {"delete", "../one"},
        {"show", "nosuch"},
        {"set", "one", "host", "http://h"},
        {"set", "one", "port", "0"},
        {"set", "one", "comparetype", "7"},
        {"set", "one", "uselog", "maybe"},
        {"set", "one", "passive", "maybe"},
        {"add", "three", "--host", "h", "--local", "w", "--remote", "r", "--active", "1"},
        {"set", "one", "begintime", "25:00"},
        {"set", "one", "specialdate", "2023/02/29"},
        {"set", "one", "mirrorsite", "nosuch"},
        {"set", "one", "mirrorsite", "one"},
        {"set", "one", "nosuchkey", "1"},
        {"set", "one", "errortimes", "5"},
        {"set", "one", "passwd", "visible"},
        {"set", "--global", "proxy", "ftp://p"},
        {"set", "--global", "frontcolor", "notacolour"},
        {"nosuchcommand"},
    };
    for (const QStringList &args : bad) {
        const CliResult r = Run(args);
        EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
        // Exactly one line on standard error, nothing on standard output, and the files left
        // unchanged.
        EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_EQ(Snapshot(), before) << args.join(' ').toStdString();
    }
}

TEST_F(CliTest, PasswordFromEnvironmentAndHelp)
{
    // The password comes through Run's environment argument while stdin stays empty.
    CliResult r = Run({"add", "env", "--host", "h", "--local", "w", "--remote", "r", "--save-password"}, {},
                      "from-env");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    TSiteInfo site;
    site.Load("env");
    EXPECT_EQ(site.passwd, "from-env");

    r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The general help lists each command at the start of a line, indented by two spaces.
    for (const char *command : {"sites", "show", "add", "set", "rename", "delete"})
        EXPECT_TRUE(r.out.contains(QStringLiteral("\n  ") + command)) << command;
    r = Run({"add", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("--password-stdin"));
    EXPECT_TRUE(r.out.contains("--active"));
    r = Run({"set", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("passive"));
}

TEST_F(CliTest, DataConnectionModeFromAddAndSet)
{
    struct Step { QStringList args; bool passive; };
    // The steps run in order on the same site: added as active, then passive turned on with 1 and
    // off with off.
    const Step steps[] = {
        {{"add", "mode", "--host", "h", "--local", "w", "--remote", "r", "--active"}, false},
        {{"set", "mode", "passive", "1"}, true},
        {{"set", "mode", "passive", "off"}, false},
    };
    for (const Step &step : steps) {
        const CliResult r = Run(step.args);
        ASSERT_EQ(r.exitCode, 0) << step.args.join(' ').toStdString() << ": " << r.err.toStdString();
        TSiteInfo site;
        site.Load("mode");
        EXPECT_EQ(site.passive, step.passive) << step.args.join(' ').toStdString();
        EXPECT_TRUE(Run({"show", "mode"}).out.contains(step.passive ? "\npassive = 1\n" : "\npassive = 0\n"));
    }
}

} // namespace

namespace {

TEST_F(CliTest, LanguageChoiceChangesTheMessages)
{
    CliResult r = Run({"language"});
    ASSERT_EQ(r.exitCode, 0);
    // Each line of the language list starts with two spaces, or an asterisk for the chosen
    // language, followed by the caption and a tab.
    EXPECT_TRUE(r.out.contains("  English\t")) << r.out.toStdString();
    r = Run({"add", "x", "--host", "ftp://h", "--local", "w", "--remote", "r"});
    // Until a language is chosen, the messages follow LANGUAGE, which the fixture sets to zh_CN.
    EXPECT_TRUE(r.err.contains(QStringLiteral("地址前不应加"))) << r.err.toStdString();

    ASSERT_EQ(Run({"language", "english"}).exitCode, 0);
    const QString listed = Run({"language"}).out;
    EXPECT_TRUE(listed.contains("* English\t")) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("  简体中文\t"))) << listed.toStdString();
    r = Run({"add", "x", "--host", "ftp://h", "--local", "w", "--remote", "r"});
    // Once English is chosen, the whole error line is fixed: the program name, the message, and
    // the option it concerns in parentheses.
    EXPECT_EQ(r.err, "siteward-cli: The address must not start with \"http://\" or \"ftp://\" (host)\n");
    EXPECT_NE(Run({"language", "nosuch"}).exitCode, 0);

    // And back to the built-in texts, by their language file.
    ASSERT_EQ(Run({"language", QStringLiteral("简体中文")}).exitCode, 0);
    r = Run({"add", "x", "--host", "ftp://h", "--local", "w", "--remote", "r"});
    EXPECT_TRUE(r.err.contains(QStringLiteral("地址前不应加"))) << r.err.toStdString();
}

TEST_F(CliTest, FirstStartSpeaksTheUsersLanguageWithoutChoosingIt)
{
    // A language file of the user's own, with the caption Mine and a translation of one message.
    const QString mine = ProgramDir() + "lang/mine.lng";
    ASSERT_TRUE(QDir().mkpath(ProgramDir() + "lang"));
    WriteFile(mine, "[comment]\ncaption=Mine\n[strings]\nSTR_INVALIDHOSTADDRESS=mine-host\n");
    struct Case
    {
        const char *language;
        bool chooseMine;
        QString message;
    };
    const Case cases[] = {
        {"en_US", false, "The address must not start with \"http://\" or \"ftp://\""},
        {"zh_CN", false, QStringLiteral("地址前不应加\"http://\"或\"ftp://\"")},
        {"en_US", true, "mine-host"},
    };
    for (const Case &c : cases) {
        // Each case starts without a settings file, so only a written choice can take precedence
        // over LANGUAGE.
        QFile::remove(SettingsFile());
        if (c.chooseMine)
            WriteFile(SettingsFile(), "[common]\ndefaultlang=Mine\ndefaultlangfile=" + mine.toUtf8() + "\n");
        language = c.language;
        const CliResult r = Run({"add", "x", "--host", "ftp://h", "--local", "w", "--remote", "r"});
        EXPECT_EQ(r.err, "siteward-cli: " + c.message + " (host)\n") << c.language;
        // A settings file exists afterwards only where the case wrote one; running a command does
        // not create it.
        EXPECT_EQ(QFileInfo::exists(SettingsFile()), c.chooseMine) << c.language;
    }
}

} // namespace

namespace {

// With no home variable set, a settings file beside the copied program makes it keep its site
// files in a site directory next to it and leave the XDG data directory untouched.
TEST_F(CliTest, PortableInstallKeepsItsStateBesideTheProgram)
{
    QTemporaryDir dir;
    const QString bin = dir.path() + "/bin/";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SITEWARD_CLI_PATH), bin + "siteward-cli"));
    // The settings file beside the program holds only an empty [common] section.
    WriteFile(bin + "siteward.ini", "[common]\n");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SITEWARD_HOME");
    // XDG_DATA_HOME points into the temporary directory, so state written to the per-user location
    // would show up here and not in the user's real data.
    env.insert("XDG_DATA_HOME", dir.path() + "/xdg");
    p.setProcessEnvironment(env);
    p.start(bin + "siteward-cli", {"add", "port", "--host", "h", "--local", "/w", "--remote", "/r"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(bin + "site/port.ini"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/xdg/siteward"));
}

} // namespace
