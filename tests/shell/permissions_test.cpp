/*
 * Checks the built-in permission text: which commands it grants per plugin, and how
 * Permissions::check answers for a command name, a window label and whether the call comes from
 * the program's own page. A granted check yields a list of JSON scopes, empty when the grant is
 * unrestricted. A refused check yields an error text naming the command. url_in_scope tests a URL
 * against the one open_url scope, and glob_match is tested on its own with star patterns.
 */
#include "shell/app_context.hpp"
#include "shell/permissions.hpp"
#include "shell/plugins/opener_scope.hpp"

#include <gtest/gtest.h>
#include <map>

namespace velkora::shell {
namespace {

// Parses the built-in text and records a failure, with the parse error, in the calling test when
// the text does not parse.
Permissions builtin_permissions() {
    auto permissions = Permissions::parse(builtin_permission_text());
    EXPECT_TRUE(permissions.has_value()) << permissions.error();
    return std::move(*permissions);
}

TEST(Permissions, GrantNinetyEightCommandsInTwelvePlugins) {
    const auto names = builtin_permissions().granted_commands();
    EXPECT_EQ(names.size(), 98u);
    std::map<std::string, int> per_plugin;
    for (const std::string& name : names) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        // The plugin name lies between the seven-character prefix plugin: and the bar, so
        // plugin:window|close counts under window.
        per_plugin[name.substr(7, name.find('|') - 7)]++;
    }
    // The twelve counts add up to 98, the total checked above.
    const std::map<std::string, int> expected{{"app", 8},    {"event", 4},   {"image", 5},   {"menu", 22},
                                              {"opener", 1}, {"path", 8},    {"process", 1}, {"resources", 1},
                                              {"tray", 12},  {"updater", 4}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(per_plugin, expected);
}

TEST(Permissions, AnswerEachCallFromTheMainWindowsOwnPage) {
    const Permissions permissions = builtin_permissions();
    struct Case {
        const char* name;
        const char* label;
        bool local_page;
        bool granted;
    } cases[] = {
        // the three the page uses
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:process|restart", "main", true, true},
        // queries are granted, changes to the window are not
        {"plugin:window|title", "main", true, true},
        {"plugin:window|is_maximized", "main", true, true},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:window|set_position", "main", true, false},
        // the process plugin is registered, but only restart is granted
        {"plugin:process|exit", "main", true, false},
        // of the opener only open_url
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:opener|reveal_item_in_dir", "main", true, false},
        // a plugin that does not exist
        {"plugin:nothing|here", "main", true, false},
        // names are exact
        {"plugin:updater|Check", "main", true, false},
        {"plugin:updater|check ", "main", true, false},
        {"plugin:updater", "main", true, false},
        // every grant names window "main" and the program's own page
        {"plugin:updater|check", "second", true, false},
        {"plugin:updater|check", "main", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.label + (c.local_page ? "" : " (remote page)"));
        // A refusal carries an error text, which the branch below checks.
        const auto checked = permissions.check(c.name, c.label, c.local_page);
        EXPECT_EQ(checked.has_value(), c.granted);
        // The second condition keeps error() from being read on a result that was granted when it
        // should not have been; the EXPECT above already reports that case.
        if (!c.granted && !checked) {
            EXPECT_EQ(checked.error(), "Command " + std::string(c.name) + " not allowed by ACL");
        }
    }
}

TEST(Permissions, ScopeOpenUrlToSecureWebAddresses) {
    const auto scope = builtin_permissions().check("plugin:opener|open_url", "main", true);
    ASSERT_TRUE(scope.has_value());
    ASSERT_EQ(scope->size(), 1u);
    EXPECT_EQ(to_json_text(scope->front()), R"({"url":"https://*"})");
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://velkora.app/", true},
        {"https://", true},
        {"http://velkora.app/", false},
        {"HTTPS://velkora.app/", false},
        {"mailto:suporte@velkora.app", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://velkora.app/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_in_scope(c.url, *scope), c.allowed);
    }
    // A grant without a scope returns an empty list rather than an error, so a value that is
    // present and empty means granted without restriction.
    EXPECT_TRUE(builtin_permissions().check("plugin:updater|check", "main", true)->empty()) << "unscoped";
}

TEST(GlobMatch, MatchesStarsAgainstAnyRun) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"main", "main", true},   {"main", "mainx", false}, {"main", "mai", false},
        {"*", "", true},          {"a*c", "abbbc", true},   {"a*c", "abbb", false},
        {"*b*", "aaabaaa", true}, {"a*b*c", "axbyc", true}, {"a*b*c", "axcyb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        // A star matches any run, the empty one included, and a pattern must cover the whole text.
        // a*c fails on abbb because c must end the text, and a*b*c fails on axcyb because the
        // literals must appear in order.
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches);
    }
}

} // namespace
} // namespace velkora::shell
