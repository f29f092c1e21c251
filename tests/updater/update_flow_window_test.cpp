// The page's update flow in the real window, against the tests' own server: the banner offers the
// update, "Baixando N%" counts up, the verified package runs and the program ends with exit code 0.
#include "app/command_bridge.hpp"
#include "shell/app.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace velkora::shell {
namespace {

using testing::fixture;
using testing::Route;
using testing::TestServer;

// Runs in the page: waits for the banner, clicks its button and reports every label the button
// shows through the test's own command "test_record".
constexpr std::string_view page_flow = R"js(
const record = (text) => window.velkora.invoke("test_record", { text });
const until = async (find, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 20))) {
    const found = find();
    if (found) return found;
  }
  throw new Error("timed out");
};
const button = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Atualizar agora")), 20000);
await record("banner: " + document.body.innerText.match(/Nova versão[^\n]*disponível\./)[0]);
let last = "";
new MutationObserver(() => {
  if (button.textContent !== last) { last = button.textContent; record("button: " + last); }
}).observe(button, { childList: true, subtree: true, characterData: true });
button.click();
await new Promise((r) => setTimeout(r, 30000));
throw new Error("the program did not end after installing");
)js";

// Written by the child that EXPECT_EXIT runs and read back by the parent after it ends; it sits at
// namespace scope because the handler below is a plain function with nowhere else to find it.
std::filesystem::path records_path;

// Handles only the page's "test_record" and hands every other command to app::dispatch_command, so
// the updater's commands from the page still reach their plugins; each recorded text becomes one
// line of the records file and the page gets back JSON null.
bool test_command_handler(app::CommandCall& call) {
    if (call.name != "test_record") {
        return app::dispatch_command(call);
    }
    // The stream is a temporary opened in append mode, so each record goes to the end, and the
    // file is closed, and so flushed, at the end of this statement, before the page is answered.
    std::ofstream(records_path, std::ios::app)
        << std::get<Json>(call.args)["text"].get<std::string>() << "\n";
    call.resolve(app::Reply{true, "null"});
    return true;
}

// The program as start-up builds it, but with the updater pointed at the tests' server and key.
[[noreturn]] void run_program(updater::Settings settings) {
    auto key = RequestKey::generate();
    ShellBuilder builder(*key, render_bootstrap_script(*key));
    builder.register_plugin(make_updater_plugin(std::move(settings)));
    builder.register_plugin(make_process_plugin());
    builder.register_plugin(make_opener_plugin());
    builder.set_command_handler(test_command_handler);
    auto app = App::build(std::move(builder), build_app_context(embedded_page_files()));
    // Exit codes 3 and 4 mark the two ways this function can end without the updater ending the
    // process, so the check for 0 fails on either and the line on stderr says which.
    if (!app) {
        std::fprintf(stderr, "no app: %s\n", app.error().c_str());
        std::exit(3);
    }
    Host& host = (*app)->host();
    // The page script ends only with an error, on a timeout or when the program outlives the
    // install, so its callback closes the window; run() then returns and the process leaves with
    // 4. Exit code 0 comes only from the updater's own ending after the installer starts.
    host.on_page_loaded([&] {
        host.call_page_function(std::string(page_flow), [&](std::expected<std::string, std::string> result) {
            std::fprintf(stderr, "page flow ended: %s\n", result ? result->c_str() : result.error().c_str());
            host.close_window();
        });
    });
    const auto ran = (*app)->run();
    std::fprintf(stderr, "the window closed: %s\n", ran ? "ok" : ran.error().c_str());
    std::exit(4);
}

TEST(UpdateFlowInTheWindow, OffersTheUpdateCountsUpAndEndsTheProgramAfterInstalling) {
    // Threadsafe style runs the death test in a freshly started copy of the test program, which
    // repeats this test's steps up to EXPECT_EXIT, server and settings included, before running
    // the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path scratch = testing::fresh_scratch("UpdateFlowInTheWindow");
    records_path = scratch / "records";
    const std::filesystem::path marker = scratch / "installer-ran";
    // The test package leaves a marker at this path when it runs; the variable is set before
    // EXPECT_EXIT so the child program starts with it.
    setenv("VELKORA_TEST_INSTALL_MARKER", marker.c_str(), 1);

    TestServer server;
    Json entry = Json::object();
    entry["url"] = server.url("/package");
    entry["signature"] = fixture("good.sig.b64");
    Json manifest = Json::object();
    manifest["version"] = "9.0.0";
    manifest["notes"] = "Notas";
    manifest["pub_date"] = "2026-12-01T10:00:00Z";
    manifest["platforms"] = Json::object();
    manifest["platforms"][std::string(updater::this_platform)] = entry;
    // The manifest offers 9.0.0 against current 0.2.0, with this platform's entry pointing back at
    // this server's /package and the good signature fixture, so check finds an update and
    // verification can succeed.
    server.route("/updates/latest.json", Route::ok(to_json_text(manifest)));
    Route package = Route::ok(fixture("package"));
    package.piece = 8 * 1024;
    package.pause_ms = 40; // slow enough for the page to show the count going up
    server.route("/package", package);

    updater::Settings settings;
    settings.endpoints = {server.url("/updates/latest.json")};
    settings.pubkey = fixture("good.pub.b64");
    settings.current_version = "0.2.0";
    settings.download_folder = scratch / "updates";
    EXPECT_EXIT(run_program(std::move(settings)), ::testing::ExitedWithCode(0), "");

    // The installer may not have run yet when the program has already ended, so the marker is
    // polled every 50 ms for up to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the package never ran";

    std::istringstream records(testing::read_file(records_path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(records, line);) {
        lines.push_back(line);
    }
    // Shows the whole records file alongside any failure below.
    SCOPED_TRACE(testing::read_file(records_path));
    // At least the banner line and two button labels.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "banner: Nova versão 9.0.0 disponível.");
    // The first label after the click must be 0%, before any progress.
    EXPECT_EQ(lines[1], "button: Baixando 0%");
    const std::regex label("button: Baixando (\\d+)%");
    int previous = -1;
    // From the second line on, every line must be a download label whose percent never falls and
    // never passes 100, for example 0, 0, 37, 81, 100; a label of any other form fails the regex.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, label)) << lines[i];
        const int percent = std::stoi(match[1]);
        EXPECT_GE(percent, previous);
        EXPECT_LE(percent, 100);
        previous = percent;
    }
    // A count stuck at 0 would pass the loop yet show no progress; the last label must be above 0.
    EXPECT_GT(previous, 0) << "the count went up";
}

} // namespace
} // namespace velkora::shell
