/*
 * Checks windows_command_line, which builds the UTF-16 command line for a named program from its
 * arguments; each row of the table gives the arguments and the exact text expected, with the
 * program name fixed as powercfg.
 */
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
    // The rows follow the CommandLineToArgvW rules: an argument is quoted only when empty or
    // holding a space or tab, and backslashes double only before a double quote, so a, two
    // backslashes, a quote, b becomes a, five backslashes, a quote, b.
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

} // namespace
} // namespace velkora::platform
