// The Windows host under Wine, which has no WebView2 Runtime: a copy of velkora.exe with a
// WebView2Loader.dll beside it, either the stand-in of webview2_stand_in/ (which plays a page and
// records what the host did in record.json) or Microsoft's own, which finds no runtime.
#include "base/json.hpp"
#include "helpers/test_support.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/win32/windows.hpp"
#include "shell/page_server.hpp"
#include "shell/page_table.hpp"

#include <WebView2.h>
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

TEST(WebView2Host, ShowsThePageAndAnswersOnlyTheOwnTopPageWithThisRunsKey) {
    const ProgramCopy copy(stand_in, "page");
    const platform::ChildOutput ran = copy.run();
    EXPECT_EQ(ran.exit_code, 0u) << ran.err;
    const Json record = copy.record();
    SCOPED_TRACE(record.dump(2));

    // The environment: no browser folder or options, the user's own data folder.
    EXPECT_EQ(record.at("environment").at("browserFolder"), Json());
    EXPECT_EQ(record.at("environment").at("options"), false);
    EXPECT_EQ(record.at("environment").at("userDataFolder"), local_app_data() + "\\com.velkora.app");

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

    EXPECT_EQ(record.at("settings"), parse_json(R"({"IsScriptEnabled": true, "IsZoomControlEnabled": false,
        "AreDevToolsEnabled": false, "AreDefaultContextMenusEnabled": false})"));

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

    // The page from the page table (query and fragment are not part of the path), any other path a 404.
    const PageResponse index = serve_page_file(embedded_page_files(), "/index.html");
    EXPECT_EQ(record.at("responses").at("/index.html"), (Json{{"status", 200},
                                                              {"reason", "OK"},
                                                              {"headers", "Content-Type: text/html"},
                                                              {"body", index.body}}));
    EXPECT_EQ(record.at("responses").at("/no-such-file.js"), (Json{{"status", 404},
                                                                   {"reason", "Not Found"},
                                                                   {"headers", "Content-Type: text/plain"},
                                                                   {"body", "Not Found"}}));

    // Answers reach the page callback, the worker's too; forged and foreign messages get none.
    const Json& executed = record.at("executed");
    EXPECT_TRUE(has_answer(executed, 11, R"(true, "Velkora"))"));
    EXPECT_TRUE(has_answer(executed, 12, "true, ["));
    EXPECT_TRUE(has_answer(executed, 13, R"(false, "Command no_such_command not found"))"));
    for (const int forged : {21, 22, 23}) {
        EXPECT_FALSE(has_answer(executed, forged, "")) << "message " << forged << " was answered";
    }
    // Sub-frames post through frame objects, which the host never asks for.
    EXPECT_FALSE(record.contains("queried"));
    EXPECT_FALSE(record.contains("unimplemented"));

    // Closing the window closed the web view and removed every handler.
    EXPECT_EQ(record.at("closed"), true);
    EXPECT_EQ(record.at("removed"),
              parse_json(R"(["NavigationCompleted", "WebMessageReceived", "WebResourceRequested"])"));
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

} // namespace
} // namespace velkora::shell
