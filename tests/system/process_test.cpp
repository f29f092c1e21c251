#include "platform/process.hpp"

#include <gtest/gtest.h>

namespace velkora::platform {
namespace {

struct CommandLineCase {
    const char* comment;
    std::vector<std::string> args;
    std::u16string expected;
};

TEST(WindowsCommandLine, QuotesTheNameAndEscapesEachArgumentForCommandLineToArgvW) {
    const CommandLineCase cases[] = {
        {"the name alone, always quoted", {}, u"\"powercfg\""},
        {"plain arguments stay bare", {"/setactive", "381b4222"}, u"\"powercfg\" /setactive 381b4222"},
        {"empty is quoted", {""}, u"\"powercfg\" \"\""},
        {"space and tab are quoted", {"a b", "c\td"}, u"\"powercfg\" \"a b\" \"c\td\""},
        {"a double quote gets a backslash", {"a\"b"}, u"\"powercfg\" a\\\"b"},
        {"backslashes before a double quote are doubled", {"a\\\\\"b"}, u"\"powercfg\" a\\\\\\\\\\\"b"},
        {"backslashes before the closing quote are doubled", {"C:\\x y\\"}, u"\"powercfg\" \"C:\\x y\\\\\""},
        {"other backslashes stay single",
         {"C:\\a\\b\\", "a\\\\b c"},
         u"\"powercfg\" C:\\a\\b\\ \"a\\\\b c\""},
        {"single quotes are not special", {"'\\'x'"}, u"\"powercfg\" '\\'x'"},
        {"text beyond ASCII becomes UTF-16", {"\xC3\xA1"}, u"\"powercfg\" \u00E1"},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(windows_command_line("powercfg", c.args), c.expected);
    }
}

struct PathListCase {
    const char* comment;
    std::u16string value;
    std::vector<std::u16string> expected;
};

TEST(WindowsPathList, SplitsAtSemicolonsOutsideQuotesAndSkipsEmptyEntries) {
    const PathListCase cases[] = {
        {"nothing", u"", {}},
        {"in order", u"C:\\a;C:\\b", {u"C:\\a", u"C:\\b"}},
        {"empty entries are skipped", u";C:\\a;;C:\\b;", {u"C:\\a", u"C:\\b"}},
        {"a quoted stretch keeps its semicolons, the quotes go",
         u"\"C:\\a;b\";C:\\c",
         {u"C:\\a;b", u"C:\\c"}},
        {"quotes may stand inside an entry", u"C:\\\"x;y\"\\z", {u"C:\\x;y\\z"}},
        {"an unclosed quote runs to the end", u"C:\\a;\"C:\\b;c", {u"C:\\a", u"C:\\b;c"}},
        {"only quotes make an empty entry", u"\"\";C:\\a", {u"C:\\a"}},
    };
    for (const PathListCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(split_windows_path_list(c.value), c.expected);
    }
}

} // namespace
} // namespace velkora::platform
