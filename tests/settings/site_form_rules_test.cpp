/*
 * Tests the rules behind the site form: which required field is empty first, when proxy fields are
 * enabled, the log and report names shown for a name, the full form check, the mirror menu and how
 * a skip entry is written. CheckSiteForm runs on the settings fixture because a name clash depends
 * on sites saved on disk. The other rules are plain functions of their arguments.
 */
#include "settings/site_form_rules.h"
#include "settings/site_info.h"
#include "settings_fixture.h"
#include "support/qt_printers.h"

namespace {

TEST(SiteFormRules, RequiredFieldsInOrder)
{
    using F = SiteFormField;
    // Whitespace-only text counts as empty. The order is name, host, local dir, and each row fills
    // one more.
    EXPECT_EQ(FirstEmptyRequired(" ", "", ""), F::Name);
    EXPECT_EQ(FirstEmptyRequired("s", "\t", ""), F::Host);
    EXPECT_EQ(FirstEmptyRequired("s", "h", "  "), F::LocalDir);
    EXPECT_EQ(FirstEmptyRequired("s", "h", "/w"), std::nullopt);
    EXPECT_FALSE(SiteFormComplete("s", "h", " "));
    EXPECT_TRUE(SiteFormComplete("s", "h", "/w"));
}

TEST(SiteFormRules, ProxyFieldsOnlyWithAProxy)
{
    // 0 and negative types mean no proxy; types 1 to 5 all enable the fields.
    EXPECT_FALSE(ProxyFieldsEnabled(-1));
    EXPECT_FALSE(ProxyFieldsEnabled(0));
    for (int type = 1; type <= 5; ++type)
        EXPECT_TRUE(ProxyFieldsEnabled(type));
}

TEST(SiteFormRules, LogAndReportNamesFollowTheNameText)
{
    EXPECT_EQ(SiteLogFileText("home"), "home.log");
    EXPECT_EQ(SiteReportFileText("home"), "home.rpt");
    // The name is used as typed, so an empty one gives just the extension.
    EXPECT_EQ(SiteLogFileText(""), ".log");
}

class SiteFormCheck : public SettingsTest
{
protected:
    // A form that passes every check; each case changes only a few of its fields.
    static TSiteFormInput Good()
    {
        TSiteFormInput in;
        in.oldName = "old";
        in.name = "old";
        in.host = "ftp.example.com";
        in.port = "21";
        in.localdir = "/w/";
        in.proxyPort = "";
        return in;
    }
};

TEST_F(SiteFormCheck, FirstFailureWinsInTheDialogsOrder)
{
    TSiteInfo other;
    other.Load("taken");
    other.name = "taken";
    // Saves a real site named taken so the name-clash cases have something to clash with.
    ASSERT_TRUE(other.Save());

    struct Case
    {
        const char *what;
        std::function<void(TSiteFormInput &)> change;
        std::optional<QString> message;
        SiteFormField field;
    };
    using F = SiteFormField;
    const QString notNull = Str(STR_NOTNULL);
    const QString badPort = Str(STR_INVALIDPORT);
    // Most cases also break a later rule, to show which one is reported. Pasted proxy port also
    // sets the name to taken, yet the proxy port wins, so port checks come before the name clash.
    // Scheme in proxy and blank name also carry a bad port and still report their own field. The
    // field of a passing case is never compared.
    const Case cases[] = {
        {"all good", [](TSiteFormInput &) {}, std::nullopt, F::Name},
        {"bad date before bad host", [](TSiteFormInput &i) { i.checkDate = true; i.date = "2024/13/01"; i.host = "ftp://h"; },
         Str(STR_INVALIDDATE), F::Date},
        {"date unchecked is ignored", [](TSiteFormInput &i) { i.date = "junk"; }, std::nullopt, F::Name},
        {"scheme in host", [](TSiteFormInput &i) { i.host = "ftp://h"; i.proxy = "http://p"; },
         Str(STR_INVALIDHOSTADDRESS), F::Host},
        {"upper-case scheme passes", [](TSiteFormInput &i) { i.host = "FTP://h"; }, std::nullopt, F::Name},
        {"scheme in proxy", [](TSiteFormInput &i) { i.proxy = "http://p"; i.port = "x"; },
         Str(STR_INVALIDHOSTADDRESS), F::Proxy},
        {"blank name", [](TSiteFormInput &i) { i.name = " "; i.port = "x"; }, notNull, F::Name},
        {"blank local dir", [](TSiteFormInput &i) { i.localdir = ""; }, notNull, F::LocalDir},
        {"placeholder name", [](TSiteFormInput &i) { i.name = Str(STR_NEWSITE); }, Str(STR_NEEDNAME), F::Name},
        {"unsafe name", [](TSiteFormInput &i) { i.name = "a/b"; i.port = "x"; },
         StrFormat(STR_INVALIDSITENAME, {"a/b"}), F::Name},
        {"pasted port", [](TSiteFormInput &i) { i.port = "21x"; i.proxyPort = "y"; }, badPort, F::Port},
        {"port out of range", [](TSiteFormInput &i) { i.port = "70000"; }, badPort, F::Port},
        {"blank port is 21", [](TSiteFormInput &i) { i.port = "  "; }, std::nullopt, F::Name},
        {"pasted proxy port", [](TSiteFormInput &i) { i.proxyType = 2; i.proxyPort = "8o8o"; i.name = "taken"; },
         badPort, F::ProxyPort},
        {"proxy port of an unused proxy", [](TSiteFormInput &i) { i.proxyPort = "8o8o"; }, std::nullopt, F::Name},
        {"rename onto another site", [](TSiteFormInput &i) { i.name = "taken"; },
         StrFormat(STR_SITEEXISTS, {"taken"}), F::Name},
        {"new site onto another site", [](TSiteFormInput &i) { i.oldName = Str(STR_NEWSITE); i.name = "taken"; },
         StrFormat(STR_SITEEXISTS, {"taken"}), F::Name},
        {"saving a site under its own name", [](TSiteFormInput &i) { i.oldName = i.name = "taken"; }, std::nullopt,
         F::Name},
    };
    // Each case starts from a fresh Good() copy, so changes never leak between rows.
    for (const Case &c : cases) {
        TSiteFormInput in = Good();
        c.change(in);
        const auto failure = CheckSiteForm(in);
        ASSERT_EQ(failure.has_value(), c.message.has_value()) << c.what;
        if (failure) {
            EXPECT_EQ(failure->message, *c.message) << c.what;
            EXPECT_EQ(failure->field, c.field) << c.what;
        }
    }
}

TEST(SiteFormRules, MirrorMenu)
{
    const QString none = Str(STR_NONE);
    struct Case
    {
        QStringList sites;
        QString name;
        QString mirror;
        QStringList captions;
        int checked;
    };
    const Case cases[] = {
        {{"b", "a", "c"}, "a", "c", {none, "b", "c"}, 2},
        {{"b", "a", "c"}, "x", "", {none, "b", "a", "c"}, 0},
        {{"b", "a"}, "a", "gone", {none, "b"}, 0},
        {{}, "a", "", {none}, 0},
    };
    for (const Case &c : cases) {
        // Captions are the none entry followed by the sites in the given order, without the site's
        // own name. checked is the caption index of the mirror, or 0 when it is empty or unlisted.
        // For example, sites b, a, c for site a with mirror c give none, b, c with checked 2.
        const TMirrorMenu menu = MirrorMenu(c.sites, c.name, c.mirror);
        EXPECT_EQ(menu.captions, c.captions);
        EXPECT_EQ(menu.checked, c.checked);
    }
    const TMirrorMenu menu = MirrorMenu({"b", "c"}, "a", "");
    // Captions are none, b, c: index 0 and the out-of-range index 3 both mean no mirror, while
    // index 2 is c.
    EXPECT_EQ(MirrorChoice(menu, 0), "");
    EXPECT_EQ(MirrorChoice(menu, 2), "c");
    EXPECT_EQ(MirrorChoice(menu, 3), "");
}

TEST(SiteFormRules, LocalSkipEntryUsesForwardSlashes)
{
    // Backslashes become forward slashes, and the trailing separator is kept.
    EXPECT_EQ(LocalSkipEntryText("img\\old\\"), "img/old/");
    EXPECT_EQ(LocalSkipEntryText("cgi-bin/"), "cgi-bin/");
}

} // namespace
