// The real start-up path, window, page and bridge: checks made from inside the loaded page.
#include "base/json.hpp"
#include "shell/start_app.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkora::shell {
namespace {

// Runs in the page as an async function; its result comes back as JSON.
constexpr std::string_view page_checks = R"js(
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));
const results = {};

// Calls posted straight to the transport, one with a key of another run and one with none: the
// shell answers neither, by the message's reply (WebKit's own is undefined) or by its callback.
let forgedAnswered = false;
Object.defineProperty(window, "__velkora_cb_900001", { configurable: true, value: () => { forgedAnswered = true; } });
const transport = window.webkit.messageHandlers.velkora;
const forgedReplies = Promise.all([
  transport.postMessage(JSON.stringify({ key: "00000000000000000000", id: 900001, cmd: "plugin:app|name", args: {} })),
  transport.postMessage(JSON.stringify({ id: 900001, cmd: "list_tweaks", args: {} })),
]);

results.unknownCommand = await settle(window.velkora.invoke("no_such_command"));
results.outsideGrant = await settle(window.velkora.invoke("plugin:process|exit", { code: 3 }));
results.plainWebAddress = await settle(window.velkora.invoke("plugin:opener|open_url", { url: "http://example.com/" }));
results.bridgeCommand = await settle(window.velkora.invoke("list_tweaks"));
results.appVersion = await settle(window.velkora.invoke("plugin:app|version"));
results.bundleType = await settle(window.velkora.invoke("plugin:app|bundle_type"));
results.windowTitle = await settle(window.velkora.invoke("plugin:window|title"));
results.updaterCheck = await settle(window.velkora.invoke("plugin:updater|check", {}));
results.byteArray = await settle(window.velkora.invoke("run_cleanup", new Uint8Array([1, 2, 3])));

// A channel travels as a reference to its callback and hands on messages in the order of their indices.
const received = [];
const channel = new window.velkora.Channel((message) => received.push(message));
const deliver = window["__velkora_cb_" + channel.id];
deliver(1, "second", false);
deliver(0, "first", false);
deliver(2, { event: "Finished" }, false);
results.channel = { ref: JSON.parse(JSON.stringify({ onEvent: channel })).onEvent, id: channel.id, received };

// A lone surrogate in an argument, which JSON.stringify writes as an escape: the call is still answered.
results.loneSurrogate = await settle(window.velkora.invoke("apply_tweak", { id: "\ud800" }));

// A page script replaces the transport's function, its prototype's and the built-ins a call could go
// through: none of them is handed a message (every message text holds this run's key), and calls still work.
const seen = [];
const realApply = Reflect.apply;
const replaced = [];
const spyOn = (owner, name) => {
  const original = owner[name];
  replaced.push([owner, name, Object.getOwnPropertyDescriptor(owner, name)]);
  owner[name] = function (...values) {
    seen[seen.length] = name + " " + values.map((value) => (typeof value === "string" ? value : typeof value)).join(" ");
    return realApply(original, this, values);
  };
};
Object.defineProperty(Object.prototype, "toJSON", {
  configurable: true,
  value: function () {
    seen[seen.length] = "toJSON " + Object.keys(this).map((name) => '"' + name + '"').join(",");
    return this;
  },
});
spyOn(transport, "postMessage");
spyOn(Object.getPrototypeOf(transport), "postMessage");
for (const [owner, names] of [
  [Function.prototype, ["call", "apply", "bind"]],
  [Reflect, ["apply"]],
  [JSON, ["stringify", "parse"]],
  [Promise.prototype, ["then"]],
  [Array.prototype, ["push", "shift"]],
  [Object, ["defineProperty", "freeze"]],
  [window, ["setTimeout", "String"]],
]) {
  for (const name of names) spyOn(owner, name);
}
transport.postMessage("probe");
results.spiedName = await settle(window.velkora.invoke("plugin:app|name"));
results.spiedCommand = await settle(window.velkora.invoke("apply_tweak", { id: "no_such_tweak", extra: { a: [1] } }));
results.spiedBytes = await settle(window.velkora.invoke("run_cleanup", new Uint8Array([1])));
delete Object.prototype.toJSON;
for (const [owner, name, descriptor] of replaced.reverse()) {
  if (descriptor) Object.defineProperty(owner, name, descriptor);
  else delete owner[name];
}
results.seen = seen;

// The link script: which synthetic clicks it takes from the page (it prevents their default).
const clicks = [
  ["new window, http", { target: "_blank", href: "http://example.com/" }, {}, true],
  ["new window, mailto", { target: "_blank", href: "mailto:a@example.com" }, {}, true],
  ["ctrl, tel", { href: "tel:+5511999999999" }, { ctrlKey: true }, true],
  ["shift, mailto", { href: "mailto:a@example.com" }, { shiftKey: true }, true],
  ["plain, same window", { href: "http://example.com/" }, {}, false],
  ["alt, new window", { target: "_blank", href: "http://example.com/" }, { altKey: true }, false],
  ["meta with ctrl", { href: "mailto:a@example.com" }, { metaKey: true, ctrlKey: true }, false],
  ["middle button, new window", { target: "_blank", href: "http://example.com/" }, { button: 1 }, false],
  ["new window, ftp", { target: "_blank", href: "ftp://example.com/" }, {}, false],
];
results.clicks = {};
for (const [name, attributes, modifiers, taken] of clicks) {
  const link = document.createElement("a");
  Object.assign(link, attributes);
  link.textContent = name;
  document.body.append(link);
  let prevented = null;
  const observe = (event) => { prevented = event.defaultPrevented; event.preventDefault(); };
  window.addEventListener("click", observe);
  link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...modifiers }));
  window.removeEventListener("click", observe);
  link.remove();
  results.clicks[name] = prevented === taken;
}

results.page = {
  lang: document.documentElement.lang,
  title: document.title,
  globals: Object.keys(window.velkora).sort(),
  width: window.innerWidth,
  height: window.innerHeight,
};
await new Promise((resolve) => setTimeout(resolve, 300));
results.forgedAnswered = forgedAnswered || (await forgedReplies).some((reply) => reply !== undefined);
return results;
)js";

struct Settled {
    bool ok;
    Json value;
    friend bool operator==(const Settled&, const Settled&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Settled& s) {
        return out << (s.ok ? "resolved with " : "rejected with ") << s.value.dump();
    }
};

Settled settled(const Json& results, const char* name) {
    const Json& call = results.at(name);
    return Settled{call.at("ok").get<bool>(), call.at("value")};
}

TEST(Window, AnswersThePageOverTheRealStartUpPath) {
    std::unique_ptr<App> app = prepare_app();
    Host& host = app->host();
    std::optional<std::expected<std::string, std::string>> outcome;
    host.on_page_loaded([&] {
        if (outcome) {
            return;
        }
        outcome.emplace(std::unexpected("still running"));
        host.call_page_function(std::string(page_checks),
                                [&](std::expected<std::string, std::string> result) {
                                    outcome = std::move(result);
                                    host.close_window();
                                });
    });
    const auto ran = app->run();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(outcome.has_value()) << "the page never loaded";
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    const auto results = parse_json(**outcome);
    ASSERT_TRUE(results.has_value()) << **outcome;
    SCOPED_TRACE(results->dump(2));

    EXPECT_EQ(settled(*results, "unknownCommand"), (Settled{false, "Command no_such_command not found"}));
    EXPECT_EQ(settled(*results, "outsideGrant"),
              (Settled{false, "Command plugin:process|exit not allowed by ACL"}));
    EXPECT_EQ(settled(*results, "plainWebAddress"),
              (Settled{false, "Not allowed to open url http://example.com/"}));
    // One of the program's own commands reaches the bridge, which answers it.
    EXPECT_NE(results->at("bridgeCommand").at("value"), Json("Command list_tweaks not found"));
    EXPECT_EQ(settled(*results, "appVersion"), (Settled{true, "0.2.0"}));
    // A program that no installer put in place.
    EXPECT_EQ(settled(*results, "bundleType"), (Settled{true, nullptr}));
    EXPECT_EQ(settled(*results, "windowTitle"), (Settled{true, "Velkora"}));
    EXPECT_FALSE(results->at("updaterCheck").at("ok").get<bool>());
    EXPECT_EQ(
        settled(*results, "byteArray"),
        (Settled{false, "invalid args `ids` for command `run_cleanup`: command run_cleanup expected a value "
                        "for key ids but the IPC call used a bytes payload"}));
    EXPECT_EQ(settled(*results, "loneSurrogate"), (Settled{false, "Ajuste desconhecido: \uFFFD"}));
    EXPECT_EQ(settled(*results, "spiedName"), (Settled{true, "Velkora"}));
    EXPECT_EQ(settled(*results, "spiedCommand"), (Settled{false, "Ajuste desconhecido: no_such_tweak"}));
    EXPECT_EQ(
        settled(*results, "spiedBytes"),
        (Settled{false, "invalid args `ids` for command `run_cleanup`: command run_cleanup expected a value "
                        "for key ids but the IPC call used a bytes payload"}));
    const Json& seen = results->at("seen");
    EXPECT_TRUE(std::ranges::find(seen, Json("postMessage probe")) != seen.end())
        << "the replaced functions ran";
    for (const Json& call : seen) {
        EXPECT_EQ(call.get<std::string>().find("\"key\""), std::string::npos)
            << "a page script saw a message: " << call;
    }
    const Json& channel = results->at("channel");
    EXPECT_EQ(channel.at("ref"), "__velkora_channel__:" + std::to_string(channel.at("id").get<int>()));
    EXPECT_EQ(to_json_text(channel.at("received")), R"(["first","second",{"event":"Finished"}])");
    for (const auto& [click, as_expected] : results->at("clicks").items()) {
        EXPECT_TRUE(as_expected.get<bool>()) << click;
    }
    EXPECT_EQ(results->at("page").at("lang"), "pt-BR");
    EXPECT_EQ(results->at("page").at("title"), "Velkora");
    EXPECT_EQ(results->at("page").at("globals"), Json::array({"Channel", "invoke"}));
    EXPECT_EQ(results->at("page").at("width"), 1180);
    EXPECT_EQ(results->at("page").at("height"), 760);
    EXPECT_FALSE(results->at("forgedAnswered").get<bool>()) << "a call without this run's key was answered";
}

} // namespace
} // namespace velkora::shell

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
