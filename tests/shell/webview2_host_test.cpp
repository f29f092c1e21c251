// The Windows host under Wine, which has no WebView2 Runtime: a copy of velkora.exe with a
// WebView2Loader.dll beside it, either the stand-in of webview2_stand_in/ (which plays a page and
// records what the host did in record.json) or Microsoft's own, which finds no runtime.
#include "base/json.hpp"
#include "helpers/test_support.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/win32/windows.hpp"
#include "shell/page_message.hpp"
#include "shell/page_server.hpp"
#include "shell/page_table.hpp"
#include "shell/renderer_recovery.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/script_queue.hpp"
#include "shell/win32/web_view_data.hpp"
#include "shell/win32/window_placement.hpp"

#include <WebView2.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <shlobj.h>

namespace velkora::shell {
namespace {

namespace fs = std::filesystem;

const fs::path program = testing::own_folder() / VELKORA_PROGRAM_RELATIVE;
const fs::path stand_in = testing::own_folder() / "webview2-stand-in.dll";
const fs::path microsoft_loader = program.parent_path() / "WebView2Loader.dll";

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A copy of the program in a folder of its own, with `loader` beside it as WebView2Loader.dll.
class ProgramCopy {
  public:
    ProgramCopy(const fs::path& loader, std::string_view scenario) {
        fs::copy_file(program, folder_.path() / "velkora.exe");
        fs::copy_file(loader, folder_.path() / "WebView2Loader.dll");
        std::ofstream(folder_.path() / "scenario.txt") << scenario;
    }
    platform::ChildOutput run() const {
        auto ran = platform::run_child(folder_.path() / "velkora.exe", "velkora", {});
        EXPECT_TRUE(ran.has_value());
        return ran.value_or(platform::ChildOutput{});
    }
    // Started as a user starts it, with this test's environment (the runner would build its own);
    // the exit code alone.
    std::uint32_t run_with_this_environment() const {
        const fs::path file = folder_.path() / "velkora.exe";
        std::wstring line = L"\"" + file.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &info)) {
            ADD_FAILURE() << "CreateProcessW: " << GetLastError();
            return ~0u;
        }
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = ~0u;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }
    Json record() const {
        const std::string text = read_file(folder_.path() / "record.json");
        auto parsed = parse_json(text);
        EXPECT_TRUE(parsed.has_value()) << "record.json: " << text;
        return parsed.value_or(Json::object());
    }

  private:
    testing::TempFolder folder_;
};

std::string local_app_data() {
    wchar_t* path = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::wstring text(path);
    CoTaskMemFree(path);
    return fs::path(text).string();
}

std::string program_data() {
    wchar_t* path = nullptr;
    SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path);
    std::wstring text(path);
    CoTaskMemFree(path);
    return fs::path(text).string();
}

// The program copy asks for elevation in its manifest: it runs elevated where the system can give it
// that (Wine does), and then keeps the web view's data where only administrators can write.
bool copy_runs_elevated() {
    const ProgramCopy copy(stand_in, "window");
    (void)copy.run();
    return copy.record().value("elevated", false);
}

std::string expected_data_folder() {
    static const bool elevated = copy_runs_elevated();
    return elevated ? program_data() + "\\Velkora\\WebView2" : local_app_data() + "\\com.velkora.app";
}

// The outer size of the program's window for a client area of this size.
std::pair<int, int> outer_size(int width, int height, LONG style) {
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, static_cast<DWORD>(style), FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

bool has_answer(const Json& executed, int id, std::string_view answer) {
    const std::string expected = "window.__velkora_cb_" + std::to_string(id) + "?.(" + std::string(answer);
    return std::ranges::any_of(
        executed, [&](const Json& script) { return script.get<std::string>().starts_with(expected); });
}

// The first window of a Wine session starts Wine's desktop process, which keeps the standard handles
// of the process that caused it. Were that the program copy, the desktop would hold the pipes that
// its output is read from, and the test would wait for them for ever: this process causes it first.
class WineDesktopFirst : public ::testing::Environment {
  public:
    void SetUp() override {
        const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
};
[[maybe_unused]] const auto* const wine_desktop_first =
    ::testing::AddGlobalTestEnvironment(new WineDesktopFirst);

// Wine reads back no folder's rights as Administrators' own, so each start of an elevated copy finds
// %ProgramData%\Velkora untrusted and moves it aside. At the end the folders it moved aside holding
// nothing but the web view's data folder are removed, so the prefix does not fill up.
class DataFoldersMovedAside : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(program_data(), error)) {
            if (!entry.path().filename().wstring().starts_with(L"Velkora.untrusted-")) {
                continue;
            }
            std::vector<fs::path> held;
            for (const auto& inner : fs::directory_iterator(entry.path(), error)) {
                held.push_back(inner.path().filename());
            }
            if (held == std::vector<fs::path>{"WebView2"}) {
                fs::remove_all(entry.path(), error);
            }
        }
    }
};
[[maybe_unused]] const auto* const data_folders_moved_aside =
    ::testing::AddGlobalTestEnvironment(new DataFoldersMovedAside);

TEST(WebView2Host, ShowsThePageAndAnswersOnlyTheOwnTopPageWithThisRunsKey) {
    const ProgramCopy copy(stand_in, "page");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));

    // The environment: no browser folder or options, the data folder for the program's elevation; the
    // controller InPrivate.
    EXPECT_EQ(record.at("environment").at("browserFolder"), Json());
    EXPECT_EQ(record.at("environment").at("options"), false);
    EXPECT_EQ(record.at("environment").at("userDataFolder"), expected_data_folder());
    EXPECT_EQ(record.at("controller"),
              parse_json(R"({"made": "with options", "inPrivate": true, "profileName": ""})"));

    // The window: title, client size, centred in the work area, shown with the icon, resizable.
    const Json& window = record.at("window");
    EXPECT_EQ(window.at("title"), "Velkora");
    EXPECT_EQ(window.at("client"), Json::array({1180, 760}));
    EXPECT_TRUE(window.at("visible").get<bool>());
    EXPECT_TRUE(window.at("icon").get<bool>());
    const LONG style = window.at("style").get<LONG>();
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION),
              WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const Json& outer = window.at("outer");
    EXPECT_LE(std::abs(outer[0].get<int>() + outer[2].get<int>() - (work.left + work.right)), 1);
    EXPECT_LE(std::abs(outer[1].get<int>() + outer[3].get<int>() - (work.top + work.bottom)), 1);

    // The smallest size, and the web view following the window down to it.
    const auto [min_width, min_height] = outer_size(980, 640, style);
    EXPECT_EQ(record.at("minTrackSize"), Json::array({min_width, min_height}));
    EXPECT_EQ(record.at("clientAfterShrink"), Json::array({0, 0, 980, 640}));
    EXPECT_EQ(record.at("bounds").front(), Json::array({0, 0, 1180, 760}));
    EXPECT_EQ(record.at("bounds").back(), record.at("clientAfterShrink"));

    // The browser's own keys are off (WebView2 keeps the editing keys with that setting).
    EXPECT_EQ(record.at("settings"), parse_json(R"({"IsScriptEnabled": true, "IsZoomControlEnabled": false,
        "AreDevToolsEnabled": false, "AreDefaultContextMenusEnabled": false,
        "AreBrowserAcceleratorKeysEnabled": false})"));

    // The web view has the keyboard focus once it exists, and hears of each move of the window.
    const Json focus_moves = record.value("focusMoves", Json::array());
    EXPECT_EQ(focus_moves.empty() ? Json() : focus_moves.front(),
              COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    EXPECT_GE(record.at("parentMovesOnMove").get<int>(), 1);

    // Scripts for the own page's top frame only, the bootstrap with a 20-character key.
    const Json& scripts = record.at("scripts");
    ASSERT_EQ(scripts.size(), 2u);
    for (const Json& script : scripts) {
        EXPECT_TRUE(script.get<std::string>().starts_with(
            R"(if (window === window.top && window.location.origin === "http://velkora.localhost") {)"));
    }
    EXPECT_TRUE(std::regex_match(record.at("key").get<std::string>(),
                                 std::regex(R"([0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20})")));
    EXPECT_EQ(record.at("navigated"),
              parse_json(R"([{"uri": "http://velkora.localhost/index.html", "scriptsInPlace": true}])"));
    EXPECT_EQ(record.at("filters"), parse_json(R"([{"uri": "http://velkora.localhost/*", "context": )" +
                                               std::to_string(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) + "}]"));

    // The page from the page table (query and fragment are not part of the path), any other path a 404,
    // each with the page's policy; a request that cannot be served as asked gets a 500, never nothing.
    const PageResponse index = serve_page_file(embedded_page_files(), "/index.html");
    const std::string policy = "\r\nContent-Security-Policy: " + page_security_policy(embedded_page_files());
    const Json& responses = record.at("responses");
    EXPECT_EQ(responses.at("/index.html"), (Json{{"status", 200},
                                                 {"reason", "OK"},
                                                 {"headers", "Content-Type: text/html" + policy},
                                                 {"body", index.body}}));
    EXPECT_EQ(responses.at("/no-such-file.js"), (Json{{"status", 404},
                                                      {"reason", "Not Found"},
                                                      {"headers", "Content-Type: text/plain" + policy},
                                                      {"body", "Not Found"}}));
    EXPECT_EQ(responses.at("unreadable address"), (Json{{"status", 500},
                                                        {"reason", "Internal Server Error"},
                                                        {"headers", "Content-Type: text/plain" + policy},
                                                        {"body", "Internal Server Error"}}));
    EXPECT_EQ(responses.at("no response for the file"),
              (Json{{"status", 500},
                    {"reason", "Internal Server Error"},
                    {"headers", "Content-Type: text/plain" + policy},
                    {"body", ""}}));

    // Answers reach the page callback, the worker's too; forged and foreign messages get none.
    const Json& executed = record.at("executed");
    EXPECT_TRUE(has_answer(executed, 11, R"(true, "Velkora"))"));
    EXPECT_TRUE(has_answer(executed, 12, "true, ["));
    EXPECT_TRUE(has_answer(executed, 13, R"(false, "Command no_such_command not found"))"));
    EXPECT_TRUE(
        has_answer(executed, 14, "false, " + to_json_text(Json(std::string(call_too_many_values_text)))))
        << "a call past the message bounds was not rejected";
    for (const int forged : {21, 22, 23}) {
        EXPECT_FALSE(has_answer(executed, forged, "")) << "message " << forged << " was answered";
    }
    // Every answer ran on the UI thread, the worker's too.
    for (const Json& thread : record.at("executedOnThreads")) {
        EXPECT_EQ(thread, record.at("uiThread"));
    }
    // A sub-frame's call, with this run's key, raised through the frame interfaces the runtime offers,
    // is never answered.
    EXPECT_FALSE(has_answer(executed, 24, "")) << "a sub-frame's message was answered";
    EXPECT_FALSE(record.contains("queried"));
    EXPECT_FALSE(record.contains("unimplemented"));

    // Nothing dropped on the window is opened in it.
    EXPECT_EQ(record.at("allowExternalDrop"), false);

    // Closing the window closed the web view and removed every handler.
    EXPECT_EQ(record.at("closed"), true);
    Json removed = record.at("removed");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, parse_json(R"(["ContentLoading", "FrameNavigationStarting", "NavigationCompleted",
        "NavigationStarting", "NewWindowRequested", "ProcessFailed", "WebMessageReceived",
        "WebResourceRequested"])"));
}

TEST(WebView2Host, KeepsTheTopFrameOnTheOwnOriginOpensNoWindowAndAnswersOnlyTheCurrentOwnDocument) {
    const ProgramCopy copy(stand_in, "foreign-pages");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));

    // Each is cancelled before any request is sent, but a page of the program's own origin, in the top
    // frame and in a sub-frame alike.
    const Json navigations = parse_json(R"json({
        "http://127.0.0.1:9/": "cancelled",
        "https://example.com/": "cancelled",
        "http://velkora.localhost.example.com/": "cancelled",
        "http://velkora.localhost:8080/index.html": "cancelled",
        "https://velkora.localhost/index.html": "cancelled",
        "file:///C:/users/public/dropped.html": "cancelled",
        "about:blank": "cancelled",
        "data:text/html,<p>x</p>": "cancelled",
        "javascript:alert(1)": "cancelled",
        "http://velkora.localhost/index.html?again#top": "allowed"})json")
                                 .value_or(Json());
    EXPECT_EQ(record.at("topNavigations"), navigations);
    EXPECT_EQ(record.at("frameNavigations"), navigations);
    // No window opens inside the program, whatever it would show.
    EXPECT_EQ(record.at("newWindows"), parse_json(R"({"https://example.com/": "handled",
        "http://velkora.localhost/index.html": "handled", "about:blank": "handled"})"));

    const Json& executed = record.at("executed");
    EXPECT_FALSE(has_answer(executed, 31, "")) << "an answer reached the document after its own";
    EXPECT_FALSE(has_answer(executed, 32, "")) << "an answer ran in a foreign document";
    EXPECT_TRUE(has_answer(executed, 33, R"(true, "Velkora"))"));
}

// The hang takes ten seconds of real time: the runtime reports it every 2.1 s here.
TEST(WebView2Host, LoadsThePageAgainWhenItsRendererExitsAndOnceItHasHungForTenSeconds) {
    const ProgramCopy copy(stand_in, "renderer-failed");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));
    EXPECT_EQ(record.at("navigationsAfter"), parse_json(R"({"renderer exited": 2,
        "renderer unresponsive for less than ten seconds": 2, "renderer unresponsive for ten seconds": 3,
        "other processes exited": 3})"));
    for (const Json& navigation : record.at("navigated")) {
        EXPECT_EQ(navigation.at("uri"), "http://velkora.localhost/index.html");
    }
    EXPECT_TRUE(has_answer(record.at("executed"), 61, R"(true, "Velkora"))"));
}

TEST(WebView2Host, EndsWith101WhenThePagesRendererKeepsEnding) {
    const ProgramCopy copy(stand_in, "renderer-keeps-failing");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 101u) << ran.err;
    EXPECT_NE(ran.err.find("Failed to setup app: " + std::string(renderer_keeps_failing_text)),
              std::string::npos)
        << ran.err;
    const Json record = copy.record();
    EXPECT_EQ(record.at("navigationsAfterEachExit"), Json::array({2, 3, 4, 4})) << record.dump(2);
    EXPECT_FALSE(record.contains("survivedRendererExits"));
}

TEST(WebView2Host, EndsWith101NamingTheBrowserProcessWhenItHasGone) {
    const ProgramCopy copy(stand_in, "browser-failed");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 101u) << ran.err;
    EXPECT_NE(ran.err.find("the WebView2 browser process has ended"), std::string::npos) << ran.err;
    EXPECT_FALSE(copy.record().contains("survivedBrowserExit"));
}

TEST(WebView2Host, EndsWithZeroWhenTheWindowIsClosedWhileAStartUpStepIsPending) {
    struct Case {
        const char* stage;
        const char* calls_after_close; // what the host may still do once the completion comes
    };
    const Case cases[] = {
        {"environment", "[]"},
        // A controller made for a window that has gone is closed at once.
        {"controller", R"(["Controller.Close"])"},
        {"script-1", "[]"},
        {"script-2", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const ProgramCopy copy(stand_in, std::string("close-at ") + c.stage);
        const platform::ChildOutput ran = copy.run();
        EXPECT_EQ(ran.exit_code, 0u) << ran.err;
        EXPECT_EQ(ran.err, "");
        const Json record = copy.record();
        SCOPED_TRACE(record.dump(2));
        EXPECT_EQ(record.value("heldAt", ""), c.stage);
        EXPECT_EQ(record.value("windowGoneBeforeCompletion", false), true);
        EXPECT_EQ(record.value("completedAfterClose", ""), c.stage);
        EXPECT_EQ(record.value("callsAfterClose", Json::array()), parse_json(c.calls_after_close));
        EXPECT_FALSE(record.contains("navigated"));
    }
}

// The program takes the web view's variables out of the environment it was started with; the rest
// stays (its children get an environment of their own, see child_environment_tests).
TEST(WebView2Host, TakesTheUsersDataFolderOnlyWhenNotElevated) {
    EXPECT_EQ(win32::data_folder_owner(true), win32::DataFolderOwner::administrators);
    EXPECT_EQ(win32::data_folder_owner(false), win32::DataFolderOwner::user);
}

// What an unelevated program of the user's planted in the data folder (a service worker's registration,
// say) is not there when the web view starts: the folder is Administrators' own, made afresh or emptied.
TEST(WebView2Host, StartsTheWebViewWithNothingAnEarlierRunOrAUserLeftInItsDataFolder) {
    const fs::path folder = expected_data_folder();
    std::error_code ignored;
    fs::create_directories(folder / "EBWebView" / "Default" / "Service Worker", ignored);
    std::ofstream(folder / "EBWebView" / "Default" / "Service Worker" / "planted") << "registration";
    std::ofstream(folder / "planted") << "state";
    const ProgramCopy copy(stand_in, "window");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));
    EXPECT_EQ(record.at("environment").at("userDataFolder"), folder.string());
    if (record.value("elevated", false)) {
        EXPECT_EQ(record.at("environment").at("userDataFolderHeld"), Json::array());
        EXPECT_FALSE(fs::exists(folder / "planted"));
    }
}

// A runtime without controller options: the controller is made without them, and the window works.
TEST(WebView2Host, MakesAPlainControllerWhereTheRuntimeHasNoOptions) {
    const ProgramCopy copy(stand_in, "window no-controller-options");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));
    EXPECT_EQ(record.at("controller"), parse_json(R"({"made": "without options"})"));
    EXPECT_EQ(record.at("closed"), true);
}

TEST(WebView2Host, TheLoaderFindsNoWebView2Variable) {
    const testing::ScopedEnvironment variables[] = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222"},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Users\\Public\\browser"},
        {"WEBVIEW2_USER_DATA_FOLDER", "C:\\Users\\Public\\data"},
        {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"},
        {"webview2_pipe_for_script_debugger", "x"}, // names are looked up without regard to case
        {"VELKORA_KEPT", "1"},
    };
    const ProgramCopy copy(stand_in, "window");
    EXPECT_EQ(copy.run_with_this_environment(), 0u);
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));
    EXPECT_EQ(record.at("environment").at("browserFolder"), Json());
    EXPECT_EQ(record.at("environmentVariables"), parse_json(R"({"VELKORA_KEPT": "1"})"));
}

// Also run on a screen smaller than the window (its own test entry).
TEST(WebView2Host, OpensInsideTheWorkAreaOfItsMonitorKeepingItsSize) {
    const ProgramCopy copy(stand_in, "window");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    const Json& window = record.at("window");
    SCOPED_TRACE(window.dump());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    // The configured size, but never beyond the largest the system lets any window have (the screen
    // and its frame), which it applies itself when the window is created.
    const auto [wanted_width, wanted_height] = outer_size(1180, 760, window.at("style").get<LONG>());
    const int width = std::min(wanted_width, GetSystemMetrics(SM_CXMAXTRACK));
    const int height = std::min(wanted_height, GetSystemMetrics(SM_CYMAXTRACK));
    const Json& outer = window.at("outer");
    const int left = outer[0].get<int>();
    const int top = outer[1].get<int>();
    EXPECT_EQ(outer[2].get<int>() - left, width);
    EXPECT_EQ(outer[3].get<int>() - top, height);
    // Centred where it fits; where it does not, its top-left corner (and the title bar) on the screen.
    const auto expected_start = [](LONG low, LONG high, int length) {
        return length <= high - low ? low + (high - low - length) / 2 : low;
    };
    EXPECT_LE(std::abs(left - expected_start(work.left, work.right, width)), 1);
    EXPECT_LE(std::abs(top - expected_start(work.top, work.bottom, height)), 1);
}

TEST(WebView2Host, EndsAtOnceWithZeroWhenWindowsEndsTheSession) {
    const ProgramCopy copy(stand_in, "end-session");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    EXPECT_EQ(record.value("endSessionSent", false), true) << record.dump(2);
    EXPECT_FALSE(record.contains("survivedEndSession")) << record.dump(2);
}

TEST(WebView2Host, StopsWith101AndTheSystemsMessageWithoutTheRuntime) {
    const ProgramCopy copy(microsoft_loader, "");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 101u);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(ran.err, found,
                                  std::regex("Failed to setup app: the WebView2 environment could not be "
                                             "created: (.+) \\(HRESULT 0x([0-9A-F]{8})\\)")))
        << ran.err;
    EXPECT_EQ(found[1].str(), platform::system_message(std::stoul(found[2].str(), nullptr, 16)));
}

TEST(WebView2Host, ReservesOneMebibyteForTheMainThreadsStack) {
    const std::string image = read_file(program);
    IMAGE_DOS_HEADER dos{};
    ASSERT_GE(image.size(), sizeof dos);
    std::memcpy(&dos, image.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    ASSERT_GE(image.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof nt);
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    EXPECT_EQ(nt.OptionalHeader.SizeOfStackReserve, 1024u * 1024u);
}

// A call still running when the window closes (an update download) sends on its channel and answers
// once the application, and with it the host, has gone: a program of the tests' own, assembled as
// start-up assembles velkora.exe, holds the call on a worker until then.
TEST(WebView2Host, ACallStillRunningWhenTheWindowClosesTouchesNothingOnceTheHostHasGone) {
    const fs::path held_call_program = testing::own_folder() / VELKORA_HELD_CALL_PROGRAM;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const testing::TempFolder folder;
        fs::copy_file(held_call_program, folder.path() / "held_call_program.exe");
        fs::copy_file(stand_in, folder.path() / "WebView2Loader.dll");
        std::ofstream(folder.path() / "scenario.txt") << "held-call";
        const auto ran =
            platform::run_child(folder.path() / "held_call_program.exe", "held_call_program", {});
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->exit_code, 0u) << ran->out << ran->err;
        EXPECT_NE(ran->out.find("the held call answered after the application had gone"), std::string::npos)
            << ran->out << ran->err;
    }
}

TEST(WindowPlacement, MovesTheWindowAsLittleAsNeededIntoTheWorkAreaAndNeverResizesIt) {
    struct Case {
        const char* comment;
        POINT origin;
        SIZE size;
        RECT work;
        POINT expected;
    };
    const Case cases[] = {
        {"inside already: unchanged", {100, 50}, {800, 600}, {0, 0, 1920, 1040}, {100, 50}},
        {"past the right and bottom edges: pulled back",
         {1500, 900},
         {800, 600},
         {0, 0, 1920, 1040},
         {1120, 440}},
        {"above and left of the screen: pushed in", {-30, -40}, {800, 600}, {0, 0, 1920, 1040}, {0, 0}},
        // 1196 × 799 on 1366 × 728 (a taskbar below): the title bar stays reachable at the top.
        {"taller than the work area: its top edge at the work area's",
         {85, -35},
         {1196, 799},
         {0, 0, 1366, 728},
         {85, 0}},
        {"larger both ways: its top-left corner at the work area's",
         {-86, -20},
         {1196, 799},
         {0, 0, 1024, 600},
         {0, 0}},
        {"a monitor left of the primary, a taskbar at its top",
         {-1900, 0},
         {800, 600},
         {-1920, 40, 0, 1080},
         {-1900, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        const POINT fitted = win32::fitted_into(c.origin, c.size, c.work);
        EXPECT_EQ(fitted.x, c.expected.x);
        EXPECT_EQ(fitted.y, c.expected.y);
    }
    const POINT centre = win32::centred_in(SIZE{1196, 799}, RECT{0, 0, 1366, 728});
    EXPECT_EQ(centre.x, 85);
    EXPECT_EQ(centre.y, -35); // and then fitted as above
}

TEST(ScriptQueue, WakesOncePerFillingAndStrandsNoScriptWhenTheWakeCannotBePosted) {
    int wakes = 0;
    bool post_fails = false;
    win32::ScriptQueue queue([&] {
        ++wakes;
        return !post_fails;
    });
    // Many scripts before the UI thread wakes: one message, not one each.
    for (const char* script : {"a", "b", "c"}) {
        queue.push(script);
    }
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(queue.wake_lost());
    EXPECT_EQ(queue.take(), (std::deque<std::string>{"a", "b", "c"}));
    queue.push("d");
    EXPECT_EQ(wakes, 2);

    // A full message queue refuses the wake: the loop sees it and takes the scripts after its message.
    queue.take();
    post_fails = true;
    queue.push("e");
    queue.push("f");
    EXPECT_TRUE(queue.wake_lost());
    EXPECT_EQ(queue.take(), (std::deque<std::string>{"e", "f"}));
    EXPECT_FALSE(queue.wake_lost());

    // What waited for a document that has gone is dropped; the next script wakes the thread again.
    post_fails = false;
    queue.push("g");
    queue.drop_waiting();
    EXPECT_TRUE(queue.take().empty());
    queue.push("h");
    EXPECT_EQ(wakes, 5);
}

TEST(MainWindow, TakesNoWakeOnceItsDestructionHasBegun) {
    (void)win32::MainWindow::register_class(); // once per process; a second time it is already there
    win32::WakeTarget wake;
    std::optional<bool> posted_while_destroyed;
    {
        WindowConfig config;
        config.visible = false;
        win32::WindowEvents events;
        events.destroyed = [&] { posted_while_destroyed = wake.post(); };
        auto window = win32::MainWindow::create(config, std::move(events), &wake);
        ASSERT_TRUE(window.has_value()) << window.error();
        EXPECT_TRUE(wake.post()) << "a window that stands takes a wake";
    }
    // While WM_DESTROY runs the handle is still valid, and a wake posted to it would be taken.
    EXPECT_EQ(posted_while_destroyed, false);
    EXPECT_FALSE(wake.post());
    MSG left{};
    while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Counts its live copies, so that a call can tell whether the table that holds it still stands.
struct DestroyProbe {
    struct Log {
        int live = 0;
        std::vector<int> live_at_call;
    };
    Log* log;
    explicit DestroyProbe(Log* into) : log(into) { ++log->live; }
    DestroyProbe(const DestroyProbe& other) : log(other.log) { ++log->live; }
    DestroyProbe& operator=(const DestroyProbe&) = delete;
    ~DestroyProbe() { --log->live; }
    void operator()() const { log->live_at_call.push_back(log->live); }
};

TEST(MainWindow, ReportsItsDestructionWhileItsEventTableStillStands) {
    (void)win32::MainWindow::register_class(); // once per process; a second time it is already there
    DestroyProbe::Log log;
    {
        WindowConfig config;
        config.visible = false;
        win32::WindowEvents events;
        events.destroyed = DestroyProbe(&log);
        auto window = win32::MainWindow::create(config, std::move(events));
        ASSERT_TRUE(window.has_value()) << window.error();
        EXPECT_EQ(log.live, 1);
    }
    EXPECT_EQ(log.live, 0);
    EXPECT_EQ(log.live_at_call, std::vector<int>{1});
    // The window's end asked this thread's loop to stop; no loop runs here.
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

} // namespace
} // namespace velkora::shell
