// The opener plugin down to the program that opens a link: which addresses leave the program at all,
// and who starts the browser. On Linux a stand-in xdg-open on PATH records what it is given; under
// Wine a stand-in https handler records which process started it (the desktop's shell, explorer).
#include "app/command_call.hpp"
#include "helpers/test_support.hpp"
#include "platform/launch.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/plugins/plugins.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include "platform/win32/desktop_shell.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

#include <exdisp.h>
#else
#include <sys/stat.h>
#endif

namespace velkora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file a stand-in handler writes once it has run, or "" when none came within `limit`.
std::string wait_for_record(const fs::path& record, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        if (fs::exists(record, ignored)) {
            return read_whole(record);
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// Calls open_url on the plugin as the shell does for a granted call, and waits for the answer.
app::Reply open_url(const std::string& url) {
    auto plugin = make_opener_plugin();
    std::promise<app::Reply> answered;
    auto answer = answered.get_future();
    plugin->handle(PluginCall{"open_url",
                              Json{{"url", url}},
                              {Json{{"url", "https://*"}}},
                              [&answered](app::Reply reply) { answered.set_value(std::move(reply)); },
                              {}});
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready) << "open_url never answered";
    return answer.get();
}

std::string refusal_of(const std::string& url) {
    return to_json_text(Json("Not allowed to open url " + url));
}

TEST(WebAddressRule, TakesOnlySecureAddressesThatNoCommandLineCanSplit) {
    struct Case {
        std::string address;
        bool openable;
        const char* why;
    } cases[] = {
        {"https://velkora.app/", true, "a secure address"},
        {"https://velkora.app/ajuda?tema=jogos&x=%22a%20b%22#fim", true, "query, fragment and escapes"},
        {"https://[::1]:8443/a;b=c,d~e!f*g(h)'i'$j+k@l", true, "the other characters a link keeps"},
        {"http://velkora.app/", false, "a plain web address"},
        {"HTTPS://velkora.app/", false, "a scheme that was not serialised"},
        {"https://", false, "no host"},
        {"https:///etc/passwd", false, "an empty host"},
        {"https:velkora.app", false, "no authority"},
        {"file:///C:/Windows/System32/calc.exe", false, "a file"},
        {"mailto:suporte@velkora.app", false, "another scheme the link script passes on"},
        {"ms-settings:privacy", false, "a scheme that starts a program"},
        {" https://velkora.app/", false, "a leading space"},
        {"https://velkora.app/ --new-window file:///", false, "a space that splits a command line"},
        {"https://velkora.app/\"--flag", false, "a quote that ends the handler's argument"},
        {"https://velkora.app/\t", false, "a tab"},
        {"https://velkora.app/\n", false, "a line break"},
        {std::string("https://velkora.app/\0x", 22), false, "a NUL"},
        {"https://velkora.app/<script>", false, "angle brackets"},
        {"https://velkora.app\\..\\x", false, "a backslash"},
        {"https://velkora.app/a|b", false, "a pipe"},
        {"https://velkora.app/a^b", false, "a caret"},
        {"https://velkora.app/a`b", false, "a backtick"},
        {"https://velkora.app/{a}", false, "braces"},
        {"https://velkor\xc3\xa1.app/", false, "text that was not percent-encoded"},
        {"https://velkora.app/" + std::string(2028, 'a'), true, "2,048 characters"},
        {"https://velkora.app/" + std::string(2029, 'a'), false, "2,049 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(platform::is_openable_web_address(c.address), c.openable) << c.address.substr(0, 60);
    }
}

// The host is what the user sees and what the browser reaches; anything before it, or nothing there, is
// refused. One rule on both builds.
TEST(WebAddressRule, TakesOnlyARealHostWithoutAUserPart) {
    struct Case {
        std::string address;
        bool openable;
        const char* why;
    } cases[] = {
        {"https://velkora.app", true, "a name and nothing after it"},
        {"https://velkora.app?x=1", true, "a query right after the host"},
        {"https://velkora.app#fim", true, "a fragment right after the host"},
        {"https://Ajuda.Velkora.APP/", true, "letters of either case"},
        {"https://xn--velkor-9ta.app/", true, "a name in its ASCII form"},
        {"https://a-b.c0.app/", true, "hyphens and digits inside labels"},
        {"https://localhost/", true, "a single label"},
        {"https://velkora.app:443/", true, "a port"},
        {"https://velkora.app:65535/", true, "the highest port"},
        {"https://192.0.2.10/", true, "an IPv4 address"},
        {"https://0.0.0.0:8443/", true, "an IPv4 address with a port"},
        {"https://[2001:db8::1]/", true, "an IPv6 address"},
        {"https://[1:2:3:4:5:6:7:8]:8443/", true, "eight groups and a port"},
        {"https://[::]/", true, "all groups left out"},
        {"https://[::ffff:192.0.2.1]/", true, "an IPv4 address at the end of an IPv6 one"},
        {"https://" + std::string(63, 'a') + ".app/", true, "a label of 63"},

        {"https://user:pass@evil.example/", false, "a user and a password"},
        {"https://velkora.app@evil.example/", false, "a user part that looks like the host"},
        {"https://velkora.app:443@evil.example/", false, "a user part that looks like a host and port"},
        {"https://@evil.example/", false, "an empty user part"},
        {"https://@/", false, "an empty user part and no host"},
        {"https://?x", false, "a query and no host"},
        {"https://#x", false, "a fragment and no host"},
        {"https://:443/", false, "a port and no host"},
        {"https://velkora.app:/", false, "an empty port"},
        {"https://velkora.app:0/", false, "port 0"},
        {"https://velkora.app:65536/", false, "a port past the highest"},
        {"https://velkora.app:0443/", false, "a port with a leading zero"},
        {"https://velkora.app:44a/", false, "a port that is no number"},
        {"https://velkora.app:443:443/", false, "two ports"},
        {"https://velkora..app/", false, "an empty label"},
        {"https://.velkora.app/", false, "a dot first"},
        {"https://velkora.app./", false, "a dot last"},
        {"https://-velkora.app/", false, "a hyphen first in a label"},
        {"https://velkora-.app/", false, "a hyphen last in a label"},
        {"https://velk_ora.app/", false, "an underscore"},
        {"https://velk%6Fra.app/", false, "a percent-encoded host"},
        {"https://velkora.app;x/", false, "a semicolon in the host"},
        {"https://" + std::string(64, 'a') + ".app/", false, "a label of 64"},
        {"https://velkora.123/", false, "a last label that is a number"},
        {"https://1.2.3/", false, "three parts of an IPv4 address"},
        {"https://1.2.3.4.5/", false, "five parts"},
        {"https://256.0.0.1/", false, "a part past 255"},
        {"https://010.0.0.1/", false, "a part with a leading zero, octal to some"},
        {"https://0x7f.0.0.1/", false, "a hex part"},
        {"https://2130706433/", false, "an address as one number"},
        {"https://::1/", false, "an IPv6 address without brackets"},
        {"https://[::1/", false, "an open bracket"},
        {"https://[::1]x/", false, "something after the bracket"},
        {"https://[]/", false, "empty brackets"},
        {"https://[velkora.app]/", false, "a name in brackets"},
        {"https://[1:2:3:4:5:6:7:8:9]/", false, "nine groups"},
        {"https://[1:2:3:4:5:6:7]/", false, "seven groups without a gap"},
        {"https://[1::2::3]/", false, "two gaps"},
        {"https://[12345::1]/", false, "a group of five digits"},
        {"https://[:::1]/", false, "three colons"},
        {"https://[fe80::1%25eth0]/", false, "a zone"},
        {"https://[::1.2.3.4.5]/", false, "a bad IPv4 address at the end"},
        {"https://[::192.0.2.1:1]/", false, "an IPv4 address before the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(platform::is_openable_web_address(c.address), c.openable) << c.address.substr(0, 60);
    }
}

#ifndef _WIN32

// xdg-open as PATH finds it: a script that records its arguments, one a line.
class StandInXdgOpen : public ::testing::Test {
  protected:
    StandInXdgOpen()
        : path_("PATH",
                folder_.path().string() + ":" + testing::environment_variable("PATH").value_or("/usr/bin")) {
        const fs::path script = folder_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << record_.string() << ".part\"\nmv \"" << record_.string() << ".part\" \""
                              << record_.string() << "\"\n";
        chmod(script.c_str(), 0755);
    }

    testing::TempFolder folder_;
    fs::path record_ = folder_.path() / "opened.txt";
    testing::ScopedEnvironment path_;
};

TEST_F(StandInXdgOpen, AnAllowedAddressReachesTheSystemsOpenerAsOneArgument) {
    const std::string address = "https://velkora.app/ajuda?tema=jogos#fim";
    const app::Reply reply = open_url(address);
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(wait_for_record(record_, 10s), address + "\n");
}

TEST(OpenerWithoutXdgOpen, AnswersThatTheLinkWasNotOpened) {
    const testing::TempFolder empty;
    const testing::ScopedEnvironment path("PATH", empty.path().string());
    const app::Reply reply = open_url("https://velkora.app/");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json,
              to_json_text(Json("Não foi possível abrir o link sem permissões de administrador.")));
}

using StandInOpener = StandInXdgOpen;

#else

using platform::win32::com_ptr;

// The system's handler for https, replaced for the test by a program that records its parent.
class StandInLinkHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        // Wine starts its desktop process, which serves the shell windows, on the first window.
        GetDesktopWindow();
        std::error_code ignored;
        fs::remove(record_, ignored);
        const std::wstring command = L"\"" + fs::path(VELKORA_LINK_HANDLER_PROBE).wstring() + L"\" \"" +
                                     record_.wstring() + L"\" \"%1\"";
        HKEY raw = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, handler_key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &raw),
                  ERROR_SUCCESS)
            << "the prefix has no https handler";
        key_.reset(raw);
        std::wstring previous(1024, L'\0');
        DWORD size = static_cast<DWORD>(previous.size() * sizeof(wchar_t));
        ASSERT_EQ(RegQueryValueExW(key_.get(), nullptr, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(previous.data()), &size),
                  ERROR_SUCCESS);
        previous.resize(size / sizeof(wchar_t));
        while (!previous.empty() && previous.back() == L'\0') {
            previous.pop_back();
        }
        previous_ = previous;
        ASSERT_EQ(set_handler(command), ERROR_SUCCESS);
        ASSERT_TRUE(desktop_shell_answers()) << "the desktop's shell never listed its window";
    }

    // Wine's own handler (winebrowser) would hand the address to the host's browser.
    void TearDown() override {
        if (previous_) {
            set_handler(*previous_);
        }
    }

    LSTATUS set_handler(const std::wstring& command) const {
        return RegSetValueExW(key_.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }

    // Whether the desktop process lists its window yet (it registers the shell windows as it starts).
    static bool desktop_shell_answers() {
        for (int tries = 0; tries < 200; ++tries) {
            const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            bool found = false;
            {
                com_ptr<IShellWindows> windows;
                if (CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                     reinterpret_cast<void**>(windows.put())) == S_OK) {
                    VARIANT desktop{};
                    desktop.vt = VT_I4;
                    VARIANT none{};
                    long window = 0;
                    com_ptr<IDispatch> dispatch;
                    found = windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                                                  dispatch.put()) == S_OK;
                }
            }
            if (SUCCEEDED(initialised)) {
                CoUninitialize();
            }
            if (found) {
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    // Wine's classes root does not take the user's classes over the machine's: the machine's handler.
    static constexpr const wchar_t* handler_key = L"Software\\Classes\\https\\shell\\open\\command";
    platform::win32::unique_hkey key_;
    std::optional<std::wstring> previous_;
    testing::TempFolder folder_;
    fs::path record_ = folder_.path() / "opened.txt";
};

// The record's lines: the address it was given, then the image of the process that started it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(StandInLinkHandler, TheDesktopsShellStartsTheBrowserNotThisProgram) {
    const std::string address = "https://velkora.app/ajuda?tema=jogos#fim";
    const app::Reply reply = open_url(address);
    EXPECT_TRUE(reply.ok) << reply.json;
    const auto record = lines_of(wait_for_record(record_, 30s));
    ASSERT_EQ(record.size(), 3u) << "the handler did not run";
    EXPECT_EQ(record[0], address);
    EXPECT_NE(record[1], std::to_string(GetCurrentProcessId())) << "started by this program";
    EXPECT_EQ(fs::path(record[2]).filename().string(), "explorer.exe") << record[2];
}

TEST_F(StandInLinkHandler, WithoutTheDesktopsShellNothingStarts) {
    // A class that no server serves stands for a session without the user's shell.
    constexpr CLSID nobody = {0x6b1f0e1c, 0x52d4, 0x4e0b, {0x9d, 0x43, 0x1c, 0x7e, 0x5a, 0x20, 0x61, 0x0d}};
    const auto opened = platform::win32::open_through_desktop_shell(L"https://velkora.app/", nobody);
    EXPECT_FALSE(opened.has_value());
    EXPECT_EQ(wait_for_record(record_, 3s), "") << "the handler was started anyway";
}

using StandInOpener = StandInLinkHandler;

#endif

TEST_F(StandInOpener, AnAddressOutsideTheRuleStartsNothing) {
    for (const std::string url : {"http://velkora.app/", "https://velkora.app/ --x",
                                  "https://velkora.app/\"a", "https:///etc/passwd", "https://"}) {
        SCOPED_TRACE(url);
        const app::Reply reply = open_url(url);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, refusal_of(url));
    }
    // The seam keeps the rule itself, whoever calls it.
    for (const std::string address : {"file:///C:/windows/system32/winver.exe", "https://a b",
                                      "javascript:alert(1)", "ms-settings:privacy"}) {
        SCOPED_TRACE(address);
        const auto opened = platform::open_web_address(address);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().code, platform::win_error::invalid_parameter);
    }
    EXPECT_EQ(wait_for_record(record_, 2s), "") << "the handler was started";
}

} // namespace
} // namespace velkora::shell
