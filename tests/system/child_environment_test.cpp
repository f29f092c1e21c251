// What a child of the program finds in its environment once start-up has taken out what the user's
// environment could steer it with: the runner passes no environment block, so the child gets the
// program's own.
#include "helpers/test_support.hpp"
#include "platform/environment.hpp"
#include "system/runner.hpp"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace velkora::system {
namespace {

using testing::ScopedEnvironment;

std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Every entry the child printed, by its name in capitals (Windows compares names so), with each
// spelling's value.
std::multimap<std::string, std::string> child_environment() {
    const auto printed = run_program("print_environment", {});
    EXPECT_TRUE(printed.has_value()) << (printed ? "" : printed.error().text);
    std::multimap<std::string, std::string> entries;
    std::istringstream lines(printed.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto equals = line.find('=', 1);
        if (equals != std::string::npos) {
            entries.emplace(upper(line.substr(0, equals)), line.substr(equals + 1));
        }
    }
    return entries;
}

TEST(ChildEnvironment, HoldsNoWebViewVariableAndOnWindowsOnlyTheSystemsPowerShellModules) {
    const ScopedEnvironment variables[] = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222"},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Users\\Public\\browser"},
        {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"},
#ifdef _WIN32
        // Windows looks names up without regard to case, and so does the web view's loader.
        {"webview2_user_data_folder", "C:\\Users\\Public\\data"},
#endif
        // A module folder the user owns, where a planted module would be autoloaded.
        {"PSModulePath",
         "C:\\Users\\Public\\Modules;C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules"},
        {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9"}, // the Linux build's tests steer WebKit so
        {"VELKORA_UNRELATED", "kept"},
    };
    platform::harden_process_environment();
    const auto entries = child_environment();

    for (const auto& [name, value] : entries) {
        EXPECT_FALSE(name.starts_with("WEBVIEW2_")) << name << "=" << value;
    }
    EXPECT_EQ(entries.count("VELKORA_UNRELATED"), 1u);
    EXPECT_EQ(entries.count("WEBKIT_INSPECTOR_HTTP_SERVER"), 1u);
#ifdef _WIN32
    const auto system_root = testing::environment_variable("SystemRoot");
    ASSERT_TRUE(system_root.has_value());
    const auto [first, last] = entries.equal_range("PSMODULEPATH");
    ASSERT_EQ(std::distance(first, last), 1);
    EXPECT_EQ(upper(first->second), upper(*system_root + "\\System32\\WindowsPowerShell\\v1.0\\Modules"));
#endif
}

} // namespace
} // namespace velkora::system
