/*
 * Table tests for the checks behind the site dialog. CheckSiteInput reports only the first failing
 * rule, as a message id plus the field to focus. ParsePortText turns typed port text into a port,
 * or nothing when the text is not acceptable. No site files are involved, so plain TEST is used.
 */
#include "settings/site_checks.h"
#include "settings_fixture.h"

namespace {

TEST(SiteChecks, FirstFailingCheckWins)
{
    const QString placeholder = Str(STR_NEWSITE);
    struct Case
    {
        TSiteCheckInput input;
        std::optional<StrId> message;
        SiteCheckField field;
    };
    const Case cases[] = {
        {{"s", "h", "", "/w/", false, "junk"}, std::nullopt, SiteCheckField::None},
        {{"s", "ftp://h", "", "", true, "2024/02/30"}, STR_INVALIDDATE, SiteCheckField::Date},
        {{"s", "ftp://h", "http://p", "", true, "2024/02/29"}, STR_INVALIDHOSTADDRESS, SiteCheckField::Host},
        {{"s", "my.http://h", "", "/w/", false, ""}, STR_INVALIDHOSTADDRESS, SiteCheckField::Host},
        {{"s", "FTP://h", "", "/w/", false, ""}, std::nullopt, SiteCheckField::None}, // the check is case-sensitive
        {{"s", "h", "http://p", "", false, ""}, STR_INVALIDHOSTADDRESS, SiteCheckField::Proxy},
        {{" ", "", "", "", false, ""}, STR_NOTNULL, SiteCheckField::Name},
        {{"s", "  ", "", "/w/", false, ""}, STR_NOTNULL, SiteCheckField::Host},
        {{"s", "h", "", " ", false, ""}, STR_NOTNULL, SiteCheckField::LocalDir},
        {{placeholder, "h", "", "/w/", false, ""}, STR_NEEDNAME, SiteCheckField::Name},
        {{"a/b", "h", "", "/w/", false, ""}, STR_INVALIDSITENAME, SiteCheckField::Name},
    };
    for (const Case &c : cases) {
        const auto failure = CheckSiteInput(c.input);
        // ASSERT rather than EXPECT, because the dereference of c.message below relies on it being
        // set whenever a failure came back.
        ASSERT_EQ(failure.has_value(), c.message.has_value()) << c.input.host.toStdString();
        if (failure) {
            EXPECT_EQ(failure->message, *c.message) << c.input.host.toStdString();
            EXPECT_EQ(failure->field, c.field) << c.input.host.toStdString();
        }
    }
}

TEST(SiteChecks, PortText)
{
    // Blank text falls back to 21 and surrounding spaces are trimmed. Zero, values past 65535,
    // signs, trailing letters, hex and numbers past int range all give nothing.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"", 21}, {"  ", 21}, {"2121", 2121}, {" 21 ", 21}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-1", std::nullopt}, {"21a", std::nullopt}, {"0x15", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(ParsePortText(text), port) << text;
}

} // namespace
