// What a child of the program finds in its environment: the block the runner builds, with nothing of
// the program's own. This test program's environment holds what a standard user could have put into
// the elevated program's: variables from its starting environment (the test's ENVIRONMENT property),
// under Wine from the prefix's HKCU\Environment (seeded by child_environment_user_registry before
// the test starts: Wine applies it to a process it starts from Unix), and variables set here.
#include "helpers/test_support.hpp"
#include "platform/child_environment.hpp"
#include "platform/environment.hpp"
#include "platform/system_folders.hpp"
#include "system/runner.hpp"

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <aclapi.h>
#include <sddl.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <span>
#include <sstream>

namespace velkora::system {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

struct Printed {
    std::string folder;                         // where the child started
    std::map<std::string, std::string> entries; // by name as the child spelled it
};

Printed child_printout() {
    const auto printed = run_program("print_environment", {});
    EXPECT_TRUE(printed.has_value()) << (printed ? "" : printed.error().text);
    Printed out;
    std::istringstream lines(printed.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto equals = line.find('=', 1);
        if (line.starts_with("folder: ")) {
            out.folder = line.substr(8);
        } else if (equals != std::string::npos) {
            EXPECT_TRUE(out.entries.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << line;
        }
    }
    return out;
}

std::map<std::string, std::string> child_environment() {
    return child_printout().entries;
}

struct Variable {
    const char* name;
    const char* value;
};

// Put where a standard user can put them: in HKCU\Environment (Windows) or the starting environment
// (both builds, from tests/system/CMakeLists.txt and user_environment.reg).
#ifdef _WIN32
const Variable from_the_user_registry[] = {
    {"COR_ENABLE_PROFILING", "1"},
    {"COR_PROFILER", "{32E2F4DA-1BEA-47EA-88F9-C5DAF691C94A}"},
    {"COR_PROFILER_PATH", "C:\\Users\\Public\\profiler.dll"},
    {"VELKORA_FROM_USER_REGISTRY", "1"},
};
#else
const Variable from_the_user_registry[] = {
    {"COR_ENABLE_PROFILING", "1"},
    {"COR_PROFILER", "{32E2F4DA-1BEA-47EA-88F9-C5DAF691C94A}"},
    {"COR_PROFILER_PATH", "/tmp/profiler.so"},
};
#endif
const Variable from_the_starting_environment[] = {
    {"COMPlus_EnableDiagnostics", "1"},
    {"DOTNET_STARTUP_HOOKS", "C:\\Users\\Public\\hook.dll"},
    {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Users\\Public\\browser"},
    {"VELKORA_FROM_STARTING_ENVIRONMENT", "1"},
};

// Set by the test over the system's values: each would steer a child that took it.
const Variable set_here[] = {
    {"TEMP", "C:\\Users\\Public\\Temp"},
    {"TMP", "C:\\Users\\Public\\Temp"},
    {"PATH", "C:\\Users\\Public\\bin;C:\\windows\\system32"},
    {"PATHEXT", ".PS1;.EXE"},
    {"PSModulePath", "C:\\Users\\Public\\Modules;C:\\windows\\system32\\WindowsPowerShell\\v1.0\\Modules"},
    {"windir", "C:\\Users\\Public"},
    {"ProgramData", "C:\\Users\\Public\\ProgramData"},
    {"ALLUSERSPROFILE", "C:\\Users\\Public\\ProgramData"},
    {"ProgramFiles", "C:\\Users\\Public\\Programs"},
    {"USERPROFILE", "C:\\Users\\Public"},
    {"PROCESSOR_ARCHITECTURE", "x86"},
    {"NUMBER_OF_PROCESSORS", "999"},
    {"COMPUTERNAME", "PLANTED"},
    {"__COMPAT_LAYER", "RunAsInvoker"},
    {"COMPlus_ReadyToRun", "0"},
    {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222"},
#ifdef _WIN32
    {"webview2_user_data_folder", "C:\\Users\\Public\\data"}, // names compare without regard to case
#endif
    {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9"},
    {"HOME", "/tmp/planted-home"},
    {"LD_PRELOAD", "/tmp/planted.so"},
};

class ChildEnvironment : public ::testing::Test {
  protected:
    // The test program's own values before anything is set here: Wine's (or the system's) for the
    // names the machine sets.
    static std::optional<std::string> at_start(const std::string& name) {
        static const std::map<std::string, std::optional<std::string>> values = [] {
            std::map<std::string, std::optional<std::string>> found;
            for (const char* machine_name : {"COMPUTERNAME", "USERNAME", "USERDOMAIN", "NUMBER_OF_PROCESSORS",
                                             "OS", "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER",
                                             "PROCESSOR_LEVEL", "PROCESSOR_REVISION"}) {
                found[machine_name] = testing::environment_variable(machine_name);
            }
            return found;
        }();
        return values.at(name);
    }

    void SetUp() override {
        (void)at_start("OS");
        for (const Variable& variable : set_here) {
            planted_.push_back(
                std::make_unique<ScopedEnvironment>(variable.name, std::string(variable.value)));
        }
    }

    std::vector<std::unique_ptr<ScopedEnvironment>> planted_;
};

TEST_F(ChildEnvironment, ThisProgramHoldsWhatTheUserPutIntoItsEnvironment) {
    // Without these the other tests would pass with nothing to keep out.
    for (const auto& group : {std::span<const Variable>(from_the_user_registry),
                              std::span<const Variable>(from_the_starting_environment)}) {
        for (const Variable& variable : group) {
            EXPECT_EQ(testing::environment_variable(variable.name), variable.value) << variable.name;
        }
    }
}

TEST_F(ChildEnvironment, HoldsNoneOfThisProgramsVariables) {
    const auto entries = child_environment();
    ASSERT_FALSE(entries.empty());
    for (const auto& [name, value] : entries) {
        const std::string key = upper(name);
        for (const char* prefix :
             {"COR_", "COMPLUS_", "DOTNET_", "WEBVIEW2_", "VELKORA_", "WEBKIT_", "__COMPAT"}) {
            EXPECT_FALSE(key.starts_with(prefix)) << name << "=" << value;
        }
        for (const Variable& variable : set_here) {
            EXPECT_NE(value, variable.value) << name << " took the value set for " << variable.name;
        }
    }
}

#ifdef _WIN32
std::string path_text(const fs::path& path) {
    return testing::script_path(path);
}

std::string system_path(platform::SystemFolder which) {
    const auto folder = platform::system_folder(which);
    EXPECT_TRUE(folder.has_value());
    return folder ? path_text(*folder) : std::string();
}

std::wstring sddl_of(const fs::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring sddl = text == nullptr ? L"" : text;
    LocalFree(text);
    LocalFree(descriptor);
    return sddl;
}

TEST_F(ChildEnvironment, HoldsTheAllowListWithTheSystemsValuesAndNothingElse) {
    const std::string windows = system_path(platform::SystemFolder::Windows);
    const std::string system32 = system_path(platform::SystemFolder::System32);
    const std::string program_data = system_path(platform::SystemFolder::ProgramData);
    std::map<std::string, std::string> expected = {
        {"windir", windows},
        {"PATH",
         system32 + ";" + windows + ";" + system32 + "\\Wbem;" + system32 + "\\WindowsPowerShell\\v1.0\\"},
        {"PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
        {"PSModulePath", system32 + "\\WindowsPowerShell\\v1.0\\Modules"},
        {"ProgramData", program_data},
        {"ALLUSERSPROFILE", program_data},
        {"ProgramFiles", system_path(platform::SystemFolder::ProgramFiles)},
        {"ProgramW6432", system_path(platform::SystemFolder::ProgramFiles)},
        {"ProgramFiles(x86)", system_path(platform::SystemFolder::ProgramFilesX86)},
        {"USERPROFILE", system_path(platform::SystemFolder::UserProfile)},
    };
    for (const char* name :
         {"COMPUTERNAME", "USERNAME", "USERDOMAIN", "NUMBER_OF_PROCESSORS", "OS", "PROCESSOR_ARCHITECTURE",
          "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL", "PROCESSOR_REVISION"}) {
        const auto value = at_start(name);
        ASSERT_TRUE(value.has_value()) << name << " is unset in this program";
        expected[name] = *value;
    }
    auto entries = child_environment();
    // Checked on their own below.
    for (const char* name : {"TEMP", "TMP"}) {
        EXPECT_EQ(entries.erase(name), 1u) << name;
    }
    // Wine adds names of its own to every block and writes SystemRoot (and SystemDrive) itself.
    std::erase_if(entries, [](const auto& entry) { return upper(entry.first).starts_with("WINE"); });
    const auto system_root = entries.find("SystemRoot");
    ASSERT_NE(system_root, entries.end());
    EXPECT_EQ(upper(system_root->second), upper(windows));
    entries.erase(system_root);
    const auto system_drive = entries.find("SystemDrive");
    ASSERT_NE(system_drive, entries.end());
    EXPECT_EQ(upper(system_drive->second), upper(windows.substr(0, 2)));
    entries.erase(system_drive);
    EXPECT_EQ(entries, expected);
}

// A fresh folder of each child's own, below the Windows folder's Temp, where the child starts; gone
// once the child has ended.
TEST_F(ChildEnvironment, PutsTempInAFreshFolderOfItsOwnWhereTheChildStartsAndRemovesIt) {
    const fs::path system_temp = platform::system_folder(platform::SystemFolder::Windows).value() / "Temp";
    std::set<std::string> seen;
    for (int run = 0; run < 2; ++run) {
        const Printed printed = child_printout();
        ASSERT_EQ(printed.entries.count("TEMP"), 1u);
        const std::string temp = printed.entries.at("TEMP");
        EXPECT_EQ(printed.entries.at("TMP"), temp);
        EXPECT_EQ(upper(printed.folder), upper(temp)) << "the child starts in its temporary folder";
        const fs::path folder(testing::native_text(temp));
        EXPECT_EQ(upper(path_text(folder.parent_path())), upper(path_text(system_temp)));
        const std::string name = path_text(folder.filename());
        EXPECT_TRUE(name.starts_with("velkora-") && name.size() == 24) << name;
        EXPECT_FALSE(fs::exists(folder)) << "left behind";
        EXPECT_TRUE(seen.insert(temp).second) << "used twice";
    }
}

// Made with Administrators' own descriptor, removed with what it holds at the end, kept only when
// asked. Wine keeps no descriptor on a file (it reads every folder back as the user's own) and lets a
// folder held without delete sharing be renamed, so only Windows shows the descriptor and the hold.
TEST(ChildTemporaryFolder, IsAdministratorsOwnAndRemovedAtTheEndUnlessKept) {
    fs::path removed;
    fs::path kept;
    {
        auto environment = platform::child_environment();
        ASSERT_TRUE(environment) << environment.error().message();
        removed = environment->temporary_folder();
        ASSERT_TRUE(fs::is_directory(removed));
        const std::wstring sddl = sddl_of(removed);
        if (!sddl.starts_with(L"O:S-1-5-21-")) { // Wine's answer for every file
            EXPECT_EQ(sddl, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
        }
        std::ofstream(removed / "left.tmp") << "what a child leaves";
        auto second = platform::child_environment();
        ASSERT_TRUE(second);
        kept = second->temporary_folder();
        second->keep_temporary_folder();
        EXPECT_NE(kept, removed);
    }
    EXPECT_FALSE(fs::exists(removed)) << "left behind with what the child left in it";
    EXPECT_TRUE(fs::is_directory(kept));
    std::error_code ignored;
    fs::remove_all(kept, ignored);
}
#else
TEST_F(ChildEnvironment, HoldsTheAllowListWithTheSystemsValuesAndNothingElse) {
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const std::map<std::string, std::string> expected = {
        {"PATH", "/bin:/usr/bin"}, // glibc's _CS_PATH
        {"HOME", account->pw_dir},
        {"LOGNAME", account->pw_name},
        {"USER", account->pw_name},
    };
    EXPECT_EQ(child_environment(), expected);
}
#endif

TEST(ProcessEnvironment, LosesTheWebViewVariablesAtStartAndKeepsTheRest) {
    const ScopedEnvironment variables[] = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222"},
        {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Users\\Public\\browser"}, // put back at the end
#ifdef _WIN32
        {"webview2_user_data_folder", "C:\\Users\\Public\\data"},
#endif
        {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9"}, // the Linux build's tests steer WebKit so
    };
    platform::harden_process_environment();
    for (const char* name : {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                             "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "webview2_user_data_folder"}) {
        EXPECT_EQ(testing::environment_variable(name), std::nullopt) << name;
    }
    EXPECT_EQ(testing::environment_variable("WEBKIT_INSPECTOR_HTTP_SERVER"), "127.0.0.1:9");
}

} // namespace
} // namespace velkora::system
