/*
 * Drives the updater plugin through the same PluginCall interface the shell uses and checks what
 * the page would get back. call() hands the plugin a reply callback tied to a promise and a
 * channel sender that collects messages under a mutex, then waits up to a minute for the reply.
 * The fixture serves a manifest offering 0.3.0 to current 0.2.0, with this platform's entry
 * pointing at a chunked copy of the test package, and replaces the updater's ending of the process
 * with a flag. The tests cover check followed by download_and_install, unreadable arguments, a
 * deeply nested manifest, an allocation failure thrown from the install hook and an unusable
 * configuration section.
 */
#include "shell/channel.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#endif

namespace velkora::shell {
namespace {

using testing::fixture;
using testing::Route;
using testing::TestServer;

// What one command produced: the plugin's reply and the channel messages collected up to the
// moment that reply was read.
struct Answer {
    app::Reply reply;
    std::vector<std::pair<std::uint64_t, Json>> messages; // channel id and message, in the order sent
};

// Calls one command the way the shell does, and waits (bounded) for its answer.
Answer call(Plugin& plugin, const std::string& command, Json args) {
    // Shared with the sender, which the plugin may keep and call from its own thread, so the list
    // and its mutex live as long as any copy of the sender, not just this frame.
    auto messages = std::make_shared<std::pair<std::mutex, std::vector<std::pair<std::uint64_t, Json>>>>();
    std::promise<app::Reply> answered;
    auto reply = answered.get_future();
    PluginCall plugin_call{command,
                           std::move(args),
                           {},
                           [&answered](app::Reply r) { answered.set_value(r); },
                           ChannelSender([messages](ChannelId channel, Json message) {
                               const std::lock_guard lock(messages->first);
                               messages->second.emplace_back(channel.value, std::move(message));
                           })};
    plugin.handle(std::move(plugin_call));
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << command << " never answered";
        std::abort(); // the promise is referenced by the pending call
    }
    // The messages are copied after the reply, under the same lock; any the plugin sends after
    // answering are not in the Answer.
    Answer answer{reply.get(), {}};
    const std::lock_guard lock(messages->first);
    answer.messages = messages->second;
    return answer;
}

// Builds a JSON object from the pairs in order; a repeated key keeps the later value.
Json object(std::initializer_list<std::pair<const char*, Json>> members) {
    Json value = Json::object();
    for (const auto& [key, member] : members) {
        value[key] = member;
    }
    return value;
}

// Each test gets a fresh scratch folder, a server whose manifest offers 0.3.0 against current
// 0.2.0, and a plugin made from settings_ whose install hook sets installed_ instead of ending the
// process.
class UpdaterPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = testing::fresh_scratch("UpdaterPluginTest");
#ifdef _WIN32
        // Written by the installer in the folder it starts in: the update folder.
        marker_ = scratch_ / "private" / "updates" / "installer-ran";
#else
        // Elsewhere than Windows, the test package writes its marker at the path this variable
        // names.
        marker_ = scratch_ / "installer-ran";
        setenv("VELKORA_TEST_INSTALL_MARKER", marker_.string().c_str(), 1);
#endif
        Json platforms = Json::object();
        platforms[std::string(updater::this_platform)] =
            object({{"url", server_.url("/package")}, {"signature", fixture("good.sig.b64")}});
        server_.route("/updates/latest.json",
                      Route::ok(to_json_text(object({{"version", "0.3.0"},
                                                     {"notes", "Notas"},
                                                     {"pub_date", "2026-12-01T10:00:00Z"},
                                                     {"platforms", platforms}}))));
        // Chunked, so the package arrives without a Content-Length.
        server_.route("/package", Route::chunked_body(fixture("package")));

        settings_.endpoints = {server_.url("/updates/latest.json")};
        settings_.pubkey = fixture("good.pub.b64");
        settings_.current_version = "0.2.0";
        settings_.download_folder = scratch_ / "private" / "updates"; // its parent the updater's own too
        // Replaces the updater's ending of the process once the installer has started, so the test
        // program lives on and can see that the install step was reached.
        settings_.after_installer_started = [this] { installed_ = true; };
        plugin_ = make_updater_plugin(settings_);
    }

    updater::Settings settings_;
    TestServer server_;
    std::filesystem::path scratch_;
    std::filesystem::path marker_;
    // Atomic because the hook may run on whatever thread the plugin uses for the command.
    std::atomic<bool> installed_{false};
    // Declared last, so it is destroyed first: the plugin goes before the server, the flag and the
    // settings it was made from.
    std::unique_ptr<Plugin> plugin_;
};

TEST_F(UpdaterPluginTest, ChecksThenDownloadsAndInstallsAsThePageDoes) {
    // check answers with a description of the offered update whose rid is the handle the other
    // commands need.
    const Answer checked = call(*plugin_, "check", Json::object());
    ASSERT_TRUE(checked.reply.ok) << checked.reply.json;
    const auto description = parse_json(checked.reply.json);
    ASSERT_TRUE(description && description->is_object());
    EXPECT_EQ((*description)["version"], "0.3.0");
    const Json rid = (*description)["rid"];

    // onEvent is a channel reference, the prefix followed by a channel id, so every message from
    // this command must arrive on channel 42.
    const Answer installed =
        call(*plugin_, "download_and_install",
             object({{"onEvent", std::string(channel_ref_prefix) + "42"}, {"rid", rid}}));
    ASSERT_TRUE(installed.reply.ok) << installed.reply.json;
    EXPECT_EQ(installed.reply.json, "null");
    EXPECT_TRUE(installed_);
    // At least Started, one Progress and Finished.
    ASSERT_GE(installed.messages.size(), 3u);
    std::uint64_t received = 0;
    for (const auto& [channel, message] : installed.messages) {
        EXPECT_EQ(channel, 42u);
        if (message["event"] == "Progress") {
            // The Progress chunk lengths must add up to the package's size, with nothing reported
            // twice or missed.
            received += message["data"]["chunkLength"].get<std::uint64_t>();
        }
    }
    EXPECT_EQ(installed.messages.front().second["event"], "Started");
    EXPECT_EQ(installed.messages.back().second["event"], "Finished");
    EXPECT_EQ(received, fixture("package").size());

    // The package really ran.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The installer may run after the command has answered, so the marker is polled every 50 ms
    // for up to 30 seconds.
    while (!std::filesystem::exists(marker_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(marker_));
}

TEST_F(UpdaterPluginTest, RejectsArgumentsItCannotRead) {
    const std::string channel = std::string(channel_ref_prefix) + "1";
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // A bad argument is answered with a text naming the argument and the command, in the forms
    // below; a well-formed rid that no check handed out gets its own error instead.
    const Case cases[] = {
        {"download", object({{"onEvent", channel}}),
         "invalid args `rid` for command `download`: command download missing required key rid"},
        {"download", object({{"onEvent", channel}, {"rid", "1"}}),
         "invalid args `rid` for command `download`: invalid type: string \"1\", expected u64"},
        {"download", object({{"onEvent", channel}, {"rid", -1}}),
         "invalid args `rid` for command `download`: invalid type: integer `-1`, expected u64"},
        {"download_and_install", object({{"onEvent", 5}, {"rid", 1}}),
         "invalid args `onEvent` for command `download_and_install`: invalid type: integer `5`, expected a "
         "channel"},
        {"download_and_install", object({{"rid", 1}}),
         "invalid args `onEvent` for command `download_and_install`: command download_and_install missing "
         "required key onEvent"},
        {"install", Json::object(),
         "invalid args `rid` for command `install`: command install missing required key rid"},
        {"install", object({{"rid", 9}}), "Nenhuma atualização tem o identificador 9."},
    };
    // Every case must fail with exactly its text, encoded as a JSON string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Answer answer = call(*plugin_, c.command, c.args);
        EXPECT_FALSE(answer.reply.ok);
        EXPECT_EQ(answer.reply.json, to_json_text(Json(c.error)));
    }
    // None of the commands reached an install.
    EXPECT_FALSE(installed_);
}

// What the page gets back from a hostile server is an error, and the program goes on.
TEST_F(UpdaterPluginTest, AnswersAManifestNestedTooDeeplyWithTheManifestError) {
    // 100,000 opening and 100,000 closing brackets under one member, far past the 16 levels the
    // error names; the answer must be that error, and the test program must still be running to
    // read it.
    server_.route("/updates/latest.json",
                  Route::ok(R"({"version":"0.3.0","platforms":{},"extra":)" + std::string(100000, '[') +
                            std::string(100000, ']') + "}"));
    const Answer answer = call(*plugin_, "check", Json::object());
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(answer.reply.json,
              to_json_text(Json("O manifesto de atualização é inválido: o conteúdo aninha mais "
                                "de 16 níveis de listas e objetos.")));
}

TEST_F(UpdaterPluginTest, AnswersAnAllocationFailureInsteadOfEndingTheProgram) {
    updater::Settings settings = settings_;
    // The hook runs after the installer has started, so the throw comes late in
    // download_and_install; the plugin answers with its out-of-memory text, and a later check on
    // the same plugin still succeeds.
    settings.after_installer_started = [] { throw std::bad_alloc(); };
    const auto plugin = make_updater_plugin(std::move(settings));
    const Answer checked = call(*plugin, "check", Json::object());
    ASSERT_TRUE(checked.reply.ok) << checked.reply.json;
    const Json rid = (*parse_json(checked.reply.json))["rid"];
    const Answer answer = call(*plugin, "download_and_install",
                               object({{"onEvent", std::string(channel_ref_prefix) + "1"}, {"rid", rid}}));
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(answer.reply.json,
              to_json_text(Json("Não há memória suficiente para concluir esta operação do atualizador.")));
    EXPECT_TRUE(call(*plugin, "check", Json::object()).reply.ok) << "the plugin still answers";
}

TEST(UpdaterPluginSetup, AnswersEveryCommandWithTheConfigurationErrorWhenTheSectionIsUnusable) {
    // Made without settings, this plugin takes its configuration from setup only: here a section
    // whose one endpoint uses plain http, so check answers with the configuration error.
    const auto plugin = make_updater_plugin();
    const Json section =
        object({{"endpoints", Json::array({"http://updates.velkora.app/updates/latest.json"})},
                {"pubkey", fixture("good.pub.b64")}});
    plugin->setup(PluginSetup{section, "0.2.0"});
    const Answer answer = call(*plugin, "check", Json::object());
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(
        answer.reply.json,
        to_json_text(Json("A configuração do atualizador é inválida: todo endereço de atualização precisa "
                          "usar https, e \"http://updates.velkora.app/updates/latest.json\" não usa.")));
}

} // namespace
} // namespace velkora::shell
