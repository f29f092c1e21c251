/*
 * Drives ShellCore end to end with a fake page. Each call is JSON text passed to receive() with a
 * flag for whether it came from the program's own page. Each answer is read back from the scripts
 * the core evaluates in FakePage, or from a transport reply when one is given. ShellCoreTest
 * builds a core with the updater, process and opener plugins and the app's command dispatcher, and
 * one request key is shared by the builder, the bootstrap and the messages it writes. The free
 * tests check read_page_message and keyed_call_id, which gate a message by its key and its bounds,
 * and check that a later plugin registration replaces an earlier one.
 */
#include "app/command_bridge.hpp"
#include "fixture_page.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/channel.hpp"
#include "shell/page_message.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell_core.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velkora::shell {

// Lets gtest print a MessageRefusal by name in failure output. The array is indexed by the enum's
// underlying value, so it must list the names in the enum's order; at() throws for a value past
// the fourth.
void PrintTo(MessageRefusal refusal, std::ostream* out) {
    constexpr std::array<const char*, 4> names{"too_large", "no_key", "malformed", "too_many"};
    *out << names.at(static_cast<std::size_t>(refusal));
}

namespace {

// The page as the core sees it: every script the core evaluates in it, collected.
class FakePage {
  public:
    // The first function records each evaluated script under the lock and wakes any waiter. The
    // other two answer a fixed window title and that the window is not maximised, both of which
    // the route test expects back.
    PageLink link() {
        return PageLink{[this](std::string script) {
                            const std::scoped_lock lock(mutex_);
                            scripts_.push_back(std::move(script));
                            arrived_.notify_all();
                        },
                        [] { return std::string("Velkora"); }, [] { return false; }};
    }

    // The arguments the page callback `id` was called with, waiting up to a few seconds for them.
    std::optional<std::string> delivered_to(std::uint64_t id, std::size_t nth = 0) {
        // Answers reach the page as scripts that call page_callback(id) with ?.(, so the arguments
        // are whatever lies between that prefix and the final closing parenthesis.
        const std::string prefix = page_callback(id) + "?.(";
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        // On each wake it rescans all scripts and counts matches in arrival order, so nth picks
        // the nth call to the same callback. If ten seconds pass without it, the result is empty.
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t seen = 0;
            for (const std::string& script : scripts_) {
                if (script.starts_with(prefix) && seen++ == nth) {
                    // Drops the prefix and the single trailing ) character.
                    found = script.substr(prefix.size(), script.size() - prefix.size() - 1);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Counts every evaluated script, answers and channel messages alike, which lets tests show
    // that refused calls produced nothing.
    std::size_t count() {
        const std::scoped_lock lock(mutex_);
        return scripts_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> scripts_;
};

// A plugin whose one command answers with its arguments and sends them on the channel in `onEvent`.
class EchoPlugin final : public Plugin {
  public:
    // Named updater so that, passed to make_core or registered after the built-in updater, it
    // takes that plugin's place and exposes only check.
    std::string_view name() const override { return "updater"; }
    std::span<const std::string_view> commands() const override { return commands_; }
    void handle(PluginCall call) override {
        // std::get throws when the call carried raw bytes instead of JSON, so this plugin only
        // takes JSON arguments.
        const Json& args = std::get<Json>(call.args);
        // Without an onEvent channel reference nothing is sent, and the call is still answered.
        // With one, every element of messages goes out in order before the reply, and a missing
        // messages member makes at() throw.
        if (auto channel = channel_from_arg(args.value("onEvent", Json()))) {
            for (const Json& message : args.at("messages")) {
                call.channels.send(*channel, message);
            }
        }
        // The reply's JSON is the arguments echoed back, so a test can see exactly what the plugin
        // received.
        call.resolve(app::Reply{true, to_json_text(args)});
    }

  private:
    static constexpr std::array<std::string_view, 1> commands_{"check"};
};

class ShellCoreTest : public ::testing::Test {
  protected:
    // The context is built from the fixture page's table, and key_ is the one key the builder, the
    // bootstrap and message() all use.
    ShellCoreTest() : context_(build_app_context(fixture_page_files())), key_(*RequestKey::generate()) {}

    // The updater parameter lets a test substitute EchoPlugin. The window label is main, and every
    // answer evaluated in the page goes to page_.
    ShellCore make_core(std::unique_ptr<Plugin> updater = make_updater_plugin()) {
        ShellBuilder builder(key_, render_bootstrap_script(key_));
        builder.register_plugin(std::move(updater));
        builder.register_plugin(make_process_plugin());
        builder.register_plugin(make_opener_plugin());
        builder.set_command_handler(app::dispatch_command);
        return ShellCore(std::move(builder), context_, "main", page_.link());
    }

    // Builds a call keyed with this fixture's key; args default to an empty object.
    std::string message(std::uint64_t id, std::string_view cmd, Json args = Json::object()) const {
        return to_json_text(Json{{"key", key_.text()}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    }

    AppContext context_;
    RequestKey key_;
    FakePage page_;
};

TEST_F(ShellCoreTest, AnswersCallsByTheirRoute) {
    ShellCore core = make_core();
    // An answer is the text the page callback receives: the ok flag, then the JSON result or
    // error. Unknown names and names in another case are not found. Plugin calls outside the
    // grant, or to plugins that do not exist, are not allowed by the ACL. A granted command no
    // registered plugin handles is not found. Scope and argument errors come only after the grant.
    struct Case {
        const char* why;
        const char* cmd;
        Json args;
        const char* answer;
    } cases[] = {
        {"a name no command has", "no_such_command", Json::object(),
         R"(false, "Command no_such_command not found")"},
        {"a command name in another case", "List_tweaks", Json::object(),
         R"(false, "Command List_tweaks not found")"},
        {"a plugin command outside the grant", "plugin:process|exit", Json{{"code", 3}},
         R"(false, "Command plugin:process|exit not allowed by ACL")"},
        {"a plugin that does not exist", "plugin:nothing|here", Json::object(),
         R"(false, "Command plugin:nothing|here not allowed by ACL")"},
        {"a granted command the shell cannot answer", "plugin:menu|new", Json::object(),
         R"(false, "Command plugin:menu|new not found")"},
        {"open_url with a plain web address", "plugin:opener|open_url", Json{{"url", "http://velkora.app/"}},
         R"(false, "Not allowed to open url http://velkora.app/")"},
        {"open_url without its url", "plugin:opener|open_url", Json::object(),
         R"(false, "invalid args `url` for command `open_url`: command open_url missing required key url")"},
        {"the app's name", "plugin:app|name", Json::object(), R"(true, "Velkora")"},
        {"the app's version", "plugin:app|version", Json::object(), R"(true, "0.2.0")"},
        {"the app's identifier", "plugin:app|identifier", Json::object(), R"(true, "com.velkora.app")"},
        {"the window's title", "plugin:window|title", Json::object(), R"(true, "Velkora")"},
        {"whether the window is maximised", "plugin:window|is_maximized", Json::object(), "true, false"},
        {"the updater, answering without reaching its server", "plugin:updater|install", Json::object(),
         R"(false, "invalid args `rid` for command `install`: command install missing required key rid")"},
        {"an argument error of the bridge", "apply_tweak", Json::object(),
         R"(false, "invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id")"},
    };
    // Ids rise with each case, so every answer is looked up under its own callback and a stray
    // answer to an earlier id cannot satisfy a later case.
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        core.receive(message(id, c.cmd, c.args), true);
        EXPECT_EQ(page_.delivered_to(id), c.answer);
        ++id;
    }
}

TEST_F(ShellCoreTest, PassesOnOnlyWellFormedMessagesWithThisRunsKey) {
    ShellCore core = make_core();
    const auto other_key = RequestKey::generate();
    const std::string wrong_key = R"({"key":")" + other_key->text() + R"(","id":1,"cmd":"plugin:app|name"})";
    // Each forgery differs from a good call in one way: another run's key, no key, a null key, a
    // key one character short, text that is not JSON, a top-level array, or a negative id.
    const std::string forged[] = {
        wrong_key,
        R"({"id":1,"cmd":"plugin:app|name"})",
        R"({"key":null,"id":1,"cmd":"plugin:app|name"})",
        R"({"key":")" + key_.text().substr(0, 19) + R"(","id":1,"cmd":"plugin:app|name"})",
        "not json",
        R"(["plugin:app|name"])",
        R"({"key":")" + key_.text() + R"(","id":-1,"cmd":"plugin:app|name"})",
    };
    for (const std::string& text : forged) {
        SCOPED_TRACE(text);
        core.receive(text, true);
    }
    // The genuine call comes last, so a count of one once it is answered shows that none of the
    // forgeries above was answered.
    core.receive(message(2, "plugin:app|name"), true);
    ASSERT_TRUE(page_.delivered_to(2).has_value());
    EXPECT_EQ(page_.count(), 1u) << "only the call with the key was answered";
}

// JSON.stringify writes a lone surrogate of a page string as its escape; such a call is still answered.
TEST_F(ShellCoreTest, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    ShellCore core = make_core();
    const std::string replacement = "\xEF\xBF\xBD";
    const auto call = [&](std::uint64_t id, std::string_view escaped_id) {
        // The escape goes inside the id string of apply_tweak's arguments, and the unknown-tweak
        // error echoes that id back as the core decoded it.
        return R"({"key":")" + key_.text() + R"(","id":)" + std::to_string(id) +
               R"(,"cmd":"apply_tweak","args":{"id":")" + std::string(escaped_id) + R"("}})";
    };
    const struct {
        const char* comment;
        const char* escaped_id;
        std::string id;
    } cases[] = {
        {"a lone high surrogate", R"(\ud800)", replacement},
        {"a lone low surrogate, in capitals", R"(\uDC00)", replacement},
        {"a high surrogate at the end", R"(a\ud83d)", "a" + replacement},
        {"two high surrogates before a low one", R"(\ud800\ud83d\ude00)", replacement + "\xF0\x9F\x98\x80"},
        {"a pair stays a pair beside a lone one", R"(\ud83d\ude00\udfff)", "\xF0\x9F\x98\x80" + replacement},
        {"an escaped backslash before u is no escape", R"(\\ud800\udc00x)", "\\ud800" + replacement + "x"},
    };
    std::uint64_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        core.receive(call(++id, c.escaped_id), true);
        // The expected answer re-encodes the decoded id with to_json_text, so the comparison shows
        // how the core read the escapes.
        EXPECT_EQ(page_.delivered_to(id), "false, " + to_json_text(Json("Ajuste desconhecido: " + c.id)));
    }
    // Not JSON even so, or not this run's key: still neither passed on nor answered.
    const std::size_t answered = page_.count();
    // Dropping the first character leaves text that is not JSON.
    core.receive(call(90, R"(\ud800)").substr(1), true);
    const auto other_key = RequestKey::generate();
    std::string forged = call(91, R"(\ud800)");
    // The same call, but with another run's key in place of this one.
    forged.replace(forged.find(key_.text()), key_.text().size(), other_key->text());
    core.receive(forged, true);
    core.receive(message(92, "plugin:app|name"), true);
    ASSERT_TRUE(page_.delivered_to(92).has_value());
    // Only the final plain call adds a script, so neither of the two texts above was answered.
    EXPECT_EQ(page_.count(), answered + 1);
}

TEST_F(ShellCoreTest, AnswersThroughTheTransportsReplyWhenThereIsOne) {
    ShellCore core = make_core();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> answers;
    // Each reply records ok and the JSON as the page callback would see them, then wakes the
    // waiting test.
    const auto reply = [&] {
        return app::Resolver([&](app::Reply answer) {
            const std::scoped_lock lock(mutex);
            answers.push_back((answer.ok ? "true, " : "false, ") + answer.json);
            arrived.notify_all();
        });
    };
    // This call has no key, so it gets no reply at all, and only two answers are awaited.
    core.receive(R"({"id":1,"cmd":"plugin:app|name"})", true, reply());
    core.receive(message(2, "plugin:app|name"), true, reply());
    core.receive(message(3, "apply_tweak"), true, reply());
    std::unique_lock lock(mutex);
    // Waits up to ten seconds for both answers; a timeout shows up as a mismatch below.
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() == 2; });
    EXPECT_EQ(
        answers,
        (std::vector<std::string>{
            R"(true, "Velkora")",
            R"(false, "invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id")"}));
    // When a transport reply is given, answers bypass the page entirely.
    EXPECT_EQ(page_.count(), 0u) << "nothing was evaluated in the page";
}

// A call of the page's past the message bounds is rejected, by the transport's reply or the page
// callback its id names, and reaches no command: a name none has would answer "not found".
TEST_F(ShellCoreTest, RejectsACallPastTheBoundsWithoutPassingItOn) {
    ShellCore core = make_core();
    const auto call_with = [&](std::uint64_t id, Json args) {
        return message(id, "no_such_command", std::move(args));
    };
    // The array is long enough to be refused for too many values.
    Json ids = Json::array();
    for (int at = 0; at < 9'995; ++at) {
        ids.push_back("temp");
    }
    Json wide = Json::object();
    // Builds page_message_members + 1 members, one more than an object may hold.
    for (std::size_t at = 0; at <= page_message_members; ++at) {
        wide[std::to_string(at)] = 0;
    }
    // Within the size bound in UTF-16 units, which the bootstrap checks, but not in UTF-8 bytes.
    std::string wide_text;
    // Each character is two UTF-8 bytes but one UTF-16 unit, so limit / 2 + 1 of them take at
    // least limit + 1 bytes. For example, a limit of 10 gives 6 characters and 12 bytes.
    for (std::size_t at = 0; at < page_message_limit / 2 + 1; ++at) {
        wide_text += "\xC3\xA9";
    }
    const struct {
        const char* why;
        std::string text;
        std::string_view rejection;
    } cases[] = {
        {"9,995 ids", call_with(1, Json{{"ids", ids}}), call_too_many_values_text},
        {"1,001 members in one object", call_with(2, Json{{"wide", wide}}), call_too_many_values_text},
        {"past the size bound in UTF-8", call_with(3, Json{{"text", wide_text}}), call_too_large_text},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The rejection reaches the caller as a failed answer whose JSON is the refusal text.
        const std::string rejected = "false, " + to_json_text(Json(std::string(c.rejection)));
        core.receive(c.text, true);
        EXPECT_EQ(page_.delivered_to(id), rejected);
        std::optional<app::Reply> replied;
        // The same text is sent again with a transport reply. replied is checked right after
        // receive returns, so a rejection must call the reply before receive returns.
        core.receive(c.text, true, [&](app::Reply answer) { replied = std::move(answer); });
        ASSERT_TRUE(replied.has_value()) << "the transport's reply was not answered";
        EXPECT_EQ((replied->ok ? "true, " : "false, ") + replied->json, rejected);
        ++id;
    }
    // Transport replies add nothing to the page, so the three cases leave exactly three scripts.
    EXPECT_EQ(page_.count(), std::size(cases)) << "only the page callbacks of the calls were answered";

    // The same texts without this run's key, or with an id the bootstrap never writes, are not answered.
    const auto other_key = RequestKey::generate();
    std::string forged = cases[0].text;
    forged.replace(forged.find(key_.text()), key_.text().size(), other_key->text());
    std::string no_id = cases[1].text;
    // An id written as a string is one keyed_call_id refuses, so the core has no callback to
    // answer through.
    no_id.replace(no_id.find(R"("id":2)"), 6, R"("id":"2")");
    for (const std::string& text : {forged, no_id}) {
        bool replied = false;
        core.receive(text, true, [&](app::Reply) { replied = true; });
        core.receive(text, true);
        // Neither route answers: the reply is never called, and the count after the final good
        // call shows that nothing new reached the page.
        EXPECT_FALSE(replied);
    }
    core.receive(message(9, "plugin:app|name"), true);
    ASSERT_TRUE(page_.delivered_to(9).has_value());
    EXPECT_EQ(page_.count(), std::size(cases) + 1);
}

TEST_F(ShellCoreTest, RefusesPluginCallsButNotCommandsFromAPageThatIsNotItsOwn) {
    ShellCore core = make_core();
    // false marks a page that is not the program's own, and the permission check refuses plugin
    // calls from it.
    core.receive(message(1, "plugin:app|name"), false);
    EXPECT_EQ(page_.delivered_to(1), R"(false, "Command plugin:app|name not allowed by ACL")");
    // The program's own commands have no permission to check: they reach the bridge all the same.
    core.receive(message(2, "apply_tweak"), false);
    EXPECT_EQ(
        page_.delivered_to(2),
        R"(false, "invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id")");
}

TEST_F(ShellCoreTest, DeliversChannelMessagesInOrderAndLargeOnesByFetch) {
    ShellCore core = make_core(std::make_unique<EchoPlugin>());
    // Ten characters past PageOutbox::inline_limit, so this message is too large to travel inline.
    const std::string large(PageOutbox::inline_limit + 10, 'x');
    // A channel reference is channel_ref_prefix followed by the channel number, here 77, which
    // also names the page callback the messages go to.
    const std::string channel = std::string(channel_ref_prefix) + "77";
    core.receive(message(1, "plugin:updater|check",
                         Json{{"onEvent", channel},
                              {"messages", Json::array({Json{{"event", "Started"}}, Json(large),
                                                        Json{{"event", "Finished"}}})}}),
                 true);
    // Each message arrives as an index, a payload and a flag. Indexes 0, 1 and 2 follow send
    // order, and the large message arrives as null with true, meaning it must be fetched by its
    // index.
    EXPECT_EQ(page_.delivered_to(77, 0), R"(0, {"event":"Started"}, false)");
    EXPECT_EQ(page_.delivered_to(77, 1), "1, null, true") << "too large to travel inline";
    EXPECT_EQ(page_.delivered_to(77, 2), R"(2, {"event":"Finished"}, false)");

    // The fetch is the shell's own command: never refused by the permission check, answered once.
    core.receive(message(2, "plugin:__channel__|fetch", Json{{"channel", 77}, {"index", 1}}), true);
    EXPECT_EQ(page_.delivered_to(2), "true, \"" + large + "\"");
    core.receive(message(3, "plugin:__channel__|fetch", Json{{"channel", 77}, {"index", 1}}), true);
    EXPECT_EQ(page_.delivered_to(3), R"(false, "channel message not found")");
}

TEST_F(ShellCoreTest, HandsAByteArrayOnAsRawBytes) {
    std::optional<app::CallArgs> seen;
    // An empty bootstrap and no plugins: only the command handler is set, and it captures the
    // arguments it is handed.
    ShellBuilder builder(key_, "");
    builder.set_command_handler([&](app::CommandCall& call) {
        seen = std::move(call.args);
        return true;
    });
    ShellCore core(std::move(builder), context_, "main", page_.link());
    // The top-level bytes member carries base64 in place of args, and the handler receives the
    // decoded byte vector rather than JSON.
    core.receive(
        to_json_text(Json{{"key", key_.text()}, {"id", 1}, {"cmd", "run_cleanup"}, {"bytes", "AAH/gA=="}}),
        true);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*seen),
              (std::vector<std::uint8_t>{0x00, 0x01, 0xFF, 0x80}));
}

TEST_F(ShellCoreTest, InjectsTheBootstrapThenTheOpenersLinkScript) {
    ShellCore core = make_core();
    const auto scripts = core.page_scripts();
    // The scripts come in this order: the bootstrap, which holds the key, then the link script,
    // which calls open_url.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find(key_.text()), std::string::npos);
    EXPECT_NE(scripts[1].find("plugin:opener|open_url"), std::string::npos);
}

// An object of 160,000 members, 1.7 MiB of text: parsed whole, it would hold the UI thread for seconds.
std::string many_members(std::string_view last = "") {
    std::string text = "{";
    char member[16];
    for (int at = 0; at < 160000; ++at) {
        // Each member is "NNNNNN":0, zero-padded to six digits, with a comma before every member
        // but the first. The longest, ,"159999":0, is 11 characters plus the terminator, which
        // fits the 16-byte buffer. `last` is appended before the closing brace, so it must begin
        // with a comma.
        std::snprintf(member, sizeof member, "%s\"%06d\":0", at == 0 ? "" : ",", at);
        text += member;
    }
    return text + std::string(last) + "}";
}

TEST(PageMessage, ReadsTheKeyFirstAndNothingElseOfAMessageWithoutIt) {
    const auto key = RequestKey::generate();
    const auto other_key = RequestKey::generate();
    ASSERT_TRUE(key && other_key);
    const std::string keyed = R"({"key":")" + key->text() + R"(",)";
    const std::string call = keyed + R"("id":7,"cmd":"list_tweaks","args":)";
    // A string argument that brings the whole text to `size` bytes.
    const auto call_of_size = [&](std::size_t size) {
        // frame is the call with an empty string argument, so padding with size - frame.size()
        // characters makes the whole text exactly size bytes; size must be at least the frame's
        // length.
        const std::string frame = call + "\"\"}";
        return call + "\"" + std::string(size - frame.size(), 'x') + "\"}";
    };
    // The message, its key, id and command and the list of its arguments count five values; the list
    // holds the rest.
    const auto call_with_values = [&](std::size_t values) {
        std::string list = "[0";
        // The loop leaves values - 5 zeros in the list. With a bound of 100, say, the list holds
        // 95 zeros and the whole message counts 100 values.
        for (std::size_t at = 1; at < values - 5; ++at) {
            list += ",0";
        }
        return call + list + "]}";
    };
    // The arguments are one object of `members` members.
    const auto call_with_members = [&](std::size_t members) {
        std::string object = "{";
        for (std::size_t at = 0; at < members; ++at) {
            object += (at == 0 ? "\"" : ",\"") + std::to_string(at) + "\":0";
        }
        return call + object + "}}";
    };
    // The key must be the first member, with no blank before its value. A missing, late, foreign
    // or shortened key is no_key, and so is a key with nothing after it. After the key, cut-off
    // text or a missing command is malformed, and passing a bound gives too_many or too_large. A
    // message exactly at each bound passes.
    const struct {
        const char* why;
        std::string text;
        std::optional<MessageRefusal> refusal;
    } cases[] = {
        {"160,000 members without the key", many_members(), MessageRefusal::no_key},
        {"the same, not even JSON: refused before any parsing", many_members() + "]", MessageRefusal::no_key},
        {"the key as the last member", many_members(R"(,"key":")" + key->text() + R"(","id":1,"cmd":"x")"),
         MessageRefusal::no_key},
        {"another run's key", R"({"key":")" + other_key->text() + R"(","id":1,"cmd":"plugin:app|name"})",
         MessageRefusal::no_key},
        {"the key with a character missing",
         R"({"key":")" + key->text().substr(1) + R"(","id":1,"cmd":"plugin:app|name"})",
         MessageRefusal::no_key},
        {"a blank before the key", R"({"key": ")" + key->text() + R"(","id":1,"cmd":"plugin:app|name"})",
         MessageRefusal::no_key},
        {"the key alone", R"({"key":")" + key->text() + R"("})", MessageRefusal::no_key},
        {"the key, then text that is no JSON", keyed + R"("id":1,"cmd":)", MessageRefusal::malformed},
        {"the key, then no command", keyed + R"("id":1})", MessageRefusal::malformed},
        {"the key, then 160,000 members",
         keyed + R"("id":7,"cmd":"list_tweaks","args":)" + many_members() + "}", MessageRefusal::too_many},
        {"the key, then as many values as the bound", call_with_values(page_message_values), std::nullopt},
        {"the key, then one value more", call_with_values(page_message_values + 1), MessageRefusal::too_many},
        {"the key, then an object as wide as the bound", call_with_members(page_message_members),
         std::nullopt},
        {"the key, then one member more", call_with_members(page_message_members + 1),
         MessageRefusal::too_many},
        {"the key, at the size bound", call_of_size(page_message_limit), std::nullopt},
        {"the key, a byte over the size bound", call_of_size(page_message_limit + 1),
         MessageRefusal::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Yields the id and command, or the refusal.
        const auto read = read_page_message(c.text, *key);
        if (c.refusal) {
            ASSERT_FALSE(read.has_value()) << read->cmd;
            EXPECT_EQ(read.error(), *c.refusal);
        } else {
            ASSERT_TRUE(read.has_value()) << ::testing::PrintToString(read.error());
            EXPECT_EQ(read->id, 7u);
            EXPECT_EQ(read->cmd, "list_tweaks");
        }
    }
}

TEST(PageMessage, ReadsTheIdOfAKeyedCallFromTheBootstrapsFormOnly) {
    const auto key = RequestKey::generate();
    const auto other_key = RequestKey::generate();
    ASSERT_TRUE(key && other_key);
    const std::string keyed = R"({"key":")" + key->text() + R"(",)";
    // The id must be a plain unsigned decimal right after the key, with no leading zero, sign,
    // fraction or quotes, and it must fit in 64 bits. It must be followed at once by ,"cmd":.
    // Nothing after that is read, so text cut off there still yields the id.
    const struct {
        const char* why;
        std::string text;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {"the bootstrap's form", keyed + R"("id":4503599627370495,"cmd":"x","args":[)", 4503599627370495u},
        {"the largest id", keyed + R"("id":18446744073709551615,"cmd":)", 18446744073709551615u},
        {"an id past 64 bits", keyed + R"("id":18446744073709551616,"cmd":)", std::nullopt},
        {"id zero", keyed + R"("id":0,"cmd":)", 0u},
        {"a leading zero", keyed + R"("id":07,"cmd":)", std::nullopt},
        {"a negative id", keyed + R"("id":-7,"cmd":)", std::nullopt},
        {"a fraction", keyed + R"("id":7.5,"cmd":)", std::nullopt},
        {"an id as text", keyed + R"("id":"7","cmd":)", std::nullopt},
        {"the command first", keyed + R"("cmd":"x","id":7})", std::nullopt},
        {"no command after the id", keyed + R"("id":7})", std::nullopt},
        {"a blank after the id", keyed + R"("id":7 ,"cmd":)", std::nullopt},
        {"the id cut off", keyed + R"("id":7)", std::nullopt},
        {"another run's key", R"({"key":")" + other_key->text() + R"(","id":7,"cmd":)", std::nullopt},
        {"no key", R"({"id":7,"cmd":"x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // keyed_call_id reads only the key and the id, which lets a call that breaks the message
        // bounds still be answered through its callback.
        EXPECT_EQ(keyed_call_id(c.text, *key), c.id);
    }
}

TEST(ShellBuilder, ReplacesAPluginRegisteredUnderTheSameName) {
    const auto key = RequestKey::generate();
    ShellBuilder builder(*key, "");
    builder.register_plugin(make_updater_plugin());
    // Both plugins register as updater, and the answer below is EchoPlugin's echo, so the later
    // registration wins.
    builder.register_plugin(std::make_unique<EchoPlugin>());
    AppContext context = build_app_context(fixture_page_files());
    FakePage page;
    ShellCore core(std::move(builder), context, "main", page.link());
    // messages is empty and there is no onEvent, so EchoPlugin sends nothing and only echoes its
    // arguments.
    core.receive(to_json_text(Json{{"key", key->text()},
                                   {"id", 1},
                                   {"cmd", "plugin:updater|check"},
                                   {"args", Json{{"messages", Json::array()}}}}),
                 true);
    EXPECT_EQ(page.delivered_to(1), R"(true, {"messages":[]})");
}

} // namespace
} // namespace velkora::shell
