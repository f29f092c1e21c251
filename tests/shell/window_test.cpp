// The real start-up path, window, page and bridge: checks made from inside the loaded page, over
// several documents of the one window (a reload, a foreign address refused, a killed web process).
#include "base/json.hpp"
#include "shell/renderer_recovery.hpp"
#include "shell/start_app.hpp"
#include "updater/test_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <iterator>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <webkit2/webkit2.h>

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

// The page's own module ran under the policy it is served with; a script added at run time does not.
const violations = [];
document.addEventListener("securitypolicyviolation", (event) => violations.push(event.effectiveDirective));
const inline = document.createElement("script");
inline.textContent = "window.__velkoraInlineRan = true;";
document.head.append(inline);
const handler = Object.assign(document.createElement("div"), {});
handler.setAttribute("onclick", "window.__velkoraHandlerRan = true;");
document.body.append(handler);
handler.click();
handler.remove();
await new Promise((resolve) => setTimeout(resolve, 100));
results.policy = {
  rendered: document.getElementById("root").childElementCount > 0,
  inlineRan: window.__velkoraInlineRan === true,
  handlerRan: window.__velkoraHandlerRan === true,
  violations: violations.sort(),
};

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

// What the page checks of one document must show.
void expect_page_checks(const Json& checks) {
    SCOPED_TRACE(checks.dump(2));

    EXPECT_EQ(settled(checks, "unknownCommand"), (Settled{false, "Command no_such_command not found"}));
    EXPECT_EQ(settled(checks, "outsideGrant"),
              (Settled{false, "Command plugin:process|exit not allowed by ACL"}));
    EXPECT_EQ(settled(checks, "plainWebAddress"),
              (Settled{false, "Not allowed to open url http://example.com/"}));
    // One of the program's own commands reaches the bridge, which answers it.
    EXPECT_NE(checks.at("bridgeCommand").at("value"), Json("Command list_tweaks not found"));
    EXPECT_EQ(settled(checks, "appVersion"), (Settled{true, "0.2.0"}));
    // A program that no installer put in place.
    EXPECT_EQ(settled(checks, "bundleType"), (Settled{true, nullptr}));
    EXPECT_EQ(settled(checks, "windowTitle"), (Settled{true, "Velkora"}));
    EXPECT_FALSE(checks.at("updaterCheck").at("ok").get<bool>());
    EXPECT_EQ(
        settled(checks, "byteArray"),
        (Settled{false, "invalid args `ids` for command `run_cleanup`: command run_cleanup expected a value "
                        "for key ids but the IPC call used a bytes payload"}));
    EXPECT_EQ(settled(checks, "loneSurrogate"), (Settled{false, "Ajuste desconhecido: \uFFFD"}));
    EXPECT_EQ(settled(checks, "spiedName"), (Settled{true, "Velkora"}));
    EXPECT_EQ(settled(checks, "spiedCommand"), (Settled{false, "Ajuste desconhecido: no_such_tweak"}));
    EXPECT_EQ(
        settled(checks, "spiedBytes"),
        (Settled{false, "invalid args `ids` for command `run_cleanup`: command run_cleanup expected a value "
                        "for key ids but the IPC call used a bytes payload"}));
    const Json& seen = checks.at("seen");
    EXPECT_TRUE(std::ranges::find(seen, Json("postMessage probe")) != seen.end())
        << "the replaced functions ran";
    for (const Json& call : seen) {
        EXPECT_EQ(call.get<std::string>().find("\"key\""), std::string::npos)
            << "a page script saw a message: " << call;
    }
    const Json& channel = checks.at("channel");
    EXPECT_EQ(channel.at("ref"),
              "__velkora_channel__:" + std::to_string(channel.at("id").get<std::uint64_t>()));
    EXPECT_EQ(to_json_text(channel.at("received")), R"(["first","second",{"event":"Finished"}])");
    for (const auto& [click, as_expected] : checks.at("clicks").items()) {
        EXPECT_TRUE(as_expected.get<bool>()) << click;
    }
    // The page's own module ran under its policy; a script and a handler added at run time were refused.
    const Json& policy = checks.at("policy");
    EXPECT_TRUE(policy.at("rendered").get<bool>()) << "the page's own script did not run";
    EXPECT_FALSE(policy.at("inlineRan").get<bool>()) << "a script added at run time ran";
    EXPECT_FALSE(policy.at("handlerRan").get<bool>()) << "an event handler added at run time ran";
    EXPECT_EQ(policy.at("violations"), Json::array({"script-src-attr", "script-src-elem"}));
    EXPECT_EQ(checks.at("page").at("lang"), "pt-BR");
    EXPECT_EQ(checks.at("page").at("title"), "Velkora");
    EXPECT_EQ(checks.at("page").at("globals"), Json::array({"Channel", "invoke"}));
    EXPECT_EQ(checks.at("page").at("width"), 1180);
    EXPECT_EQ(checks.at("page").at("height"), 760);
    EXPECT_FALSE(checks.at("forgedAnswered").get<bool>()) << "a call without this run's key was answered";
}

// The walk of what the page's script can read for this run's key, shared with the browser test.
std::string key_walk() {
    std::ifstream file(VELKORA_KEY_WALK_SCRIPT, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A document's first channel, which the document then replaces by a reload of its own.
constexpr std::string_view first_document_channel = R"js(
const channel = new window.velkora.Channel(() => {});
setTimeout(() => location.reload(), 0);
return channel.id;
)js";

// The next document's channels, each noting what reaches it: enough of them that, were every document's ids
// counted from the same start, one would have the id of the earlier document's channel.
constexpr std::string_view next_document_channels = R"js(
window.reached = [];
return Array.from({ length: 50 }, (_, at) =>
  new window.velkora.Channel((message) => window.reached.push([at, message])).id);
)js";

constexpr std::string_view channel_messages_reached = R"js(
for (let waited = 0; window.reached.length === 0 && waited < 5000; waited += 50) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
await new Promise((resolve) => setTimeout(resolve, 300));
return window.reached;
)js";

// Every way a page can try to put another address into the window; @TARGET@ is a local server's.
constexpr std::string_view foreign_addresses = R"js(
const target = @TARGET@;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const link = (attributes, modifiers = {}) => {
  const a = Object.assign(document.createElement("a"), attributes);
  document.body.append(a);
  a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...modifiers }));
  a.remove();
};
const opened = {};
const tries = [
  ["location.href", () => { location.href = target + "href"; }],
  ["location.replace", () => location.replace(target + "replace")],
  ["a plain click on a link", () => link({ href: target + "link" })],
  ["an alt-click on a new-window link, which the link script leaves alone", () =>
    link({ href: target + "alt", target: "_blank" }, { altKey: true })],
  ["a form sent", () => {
    const form = Object.assign(document.createElement("form"), { method: "get", action: target + "form" });
    document.body.append(form);
    form.submit();
    form.remove();
  }],
  ["window.open", () => { opened.window = window.open(target + "open"); }],
  ["window.open into this window", () => window.open(target + "self", "_self")],
  ["a sub-frame", () => {
    const frame = Object.assign(document.createElement("iframe"), { src: target + "frame" });
    document.body.append(frame);
  }],
];
for (const [, attempt] of tries) {
  attempt();
  await pause(150);
}
await pause(500);
const name = await window.velkora.invoke("plugin:app|name").then((value) => value, (error) => "rejected: " + error);
return { origin: location.origin, path: location.pathname, newWindow: opened.window, name };
)js";

// Two new-window links of the program's own page, which the test clicks with the real mouse as the user
// would, one with the left button and one with the middle button, which the link script leaves alone.
// The page also counts the context menus asked for, so that a right click is known to have reached it.
constexpr std::string_view click_targets = R"js(
const place = (id, top, attributes) => {
  const link = Object.assign(document.createElement("a"), { id, textContent: id, ...attributes });
  Object.assign(link.style, { position: "fixed", left: "0px", top: top + "px", width: "300px", height: "60px",
    display: "block", zIndex: "2147483647", background: "#fff" });
  document.body.append(link);
};
place("new-window-link", 0, { href: "/index.html?new-window", target: "_blank" });
place("middle-clicked-link", 100, { href: "/index.html?middle-button", target: "_blank" });
window.contextMenusAsked = 0;
window.addEventListener("contextmenu", () => { window.contextMenusAsked += 1; });
return true;
)js";

constexpr std::string_view after_clicks = R"js(
return { address: location.pathname + location.search, contextMenusAsked: window.contextMenusAsked };
)js";

constexpr std::string_view still_answers = R"js(
return await window.velkora.invoke("plugin:app|name");
)js";

std::string with_value(std::string_view script, std::string_view marker, const std::string& value) {
    std::string text(script);
    text.replace(text.find(marker), marker.size(), to_json_text(Json(value)));
    return text;
}

std::string with_target(std::string_view script, const std::string& target) {
    return with_value(script, "@TARGET@", target);
}

// The key of this run, as the page's own call of the app's version carries it to the host (a forged
// call of the page checks carries another).
gboolean note_key(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto& key = *static_cast<std::string*>(data);
    auto* value = count >= 2 ? JSC_VALUE(g_value_get_object(&values[1])) : nullptr;
    if (value == nullptr || !jsc_value_is_string(value)) {
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    const std::optional<Json> message = parse_json(text);
    g_free(text);
    if (message && message->is_object() && message->value("cmd", "") == "plugin:app|version") {
        key = message->value("key", "");
    }
    return TRUE;
}

// The web processes this program started: WebKit runs each page in a child of its own.
std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid …: the name may hold blanks, so read after its closing parenthesis.
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// The steps of the test, one per document the window loads, each running page functions in turn.
class Documents {
  public:
    using PageResult = std::expected<std::string, std::string>;
    using Step = std::function<void()>;

    explicit Documents(Host& host) : host_(host) {
        host_.on_page_loaded([this] { loaded(); });
        rearm_watchdog();
    }
    ~Documents() { stop_watchdog(); }
    Documents(const Documents&) = delete;
    Documents& operator=(const Documents&) = delete;

    void on_document(Step step) { steps_.push_back(std::move(step)); }

    // Runs `body` in the page; `then` gets its JSON result (or the error) on the UI thread.
    void run(std::string_view body, std::function<void(PageResult)> then) {
        host_.call_page_function(std::string(body), std::move(then));
    }

    std::size_t documents_loaded() const { return loaded_; }

  private:
    void loaded() {
        rearm_watchdog();
        if (loaded_ < steps_.size()) {
            steps_[loaded_++]();
        } else {
            ++loaded_; // a document no step expected: the checks of the last step see the count
        }
    }

    // A document that never comes, or whose step never ends, closes the window well within the test's
    // time limit, so that the checks report what is missing.
    void rearm_watchdog() {
        stop_watchdog();
        watchdog_ = g_timeout_add_seconds(
            45,
            [](gpointer data) {
                auto* self = static_cast<Documents*>(data);
                self->watchdog_ = 0;
                self->host_.close_window();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    void stop_watchdog() {
        if (watchdog_ != 0) {
            g_source_remove(std::exchange(watchdog_, 0));
        }
    }

    Host& host_;
    std::vector<Step> steps_;
    std::size_t loaded_ = 0;
    guint watchdog_ = 0;
};

// The program's web view, found among the toplevel windows as a user's click would find it.
WebKitWebView* program_web_view() {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr && found == nullptr; at = at->next) {
        GtkWidget* child = GTK_IS_BIN(at->data) ? gtk_bin_get_child(GTK_BIN(at->data)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
            found = WEBKIT_WEB_VIEW(child);
        }
    }
    g_list_free(windows);
    return found;
}

// A press and release of `button` at (x, y) of the web view, through GTK's own event path.
void click(WebKitWebView* view, double x, double y, guint button) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = button;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The menus on the screen, each closed again: WebKit's context menu is a GtkMenu in a popup window of
// its own, which holds the pointer while it is open.
int close_menus_shown() {
    int shown = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
        GtkWidget* child = GTK_IS_BIN(at->data) ? gtk_bin_get_child(GTK_BIN(at->data)) : nullptr;
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(at->data))) {
            ++shown;
            gtk_menu_popdown(GTK_MENU(child));
        }
    }
    g_list_free(windows);
    return shown;
}

// Every address for which WebKit asked the view for a new one: the program's own handler makes none,
// and one connected after it hears of every ask the program let through.
GtkWidget* note_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& asked = *static_cast<std::vector<std::string>*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    asked.emplace_back(uri != nullptr ? uri : "");
    return nullptr;
}

void after(guint milliseconds, std::function<void()> then) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(then)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<Json> json_of(const Documents::PageResult& result) {
    return result ? parse_json(*result) : std::nullopt;
}

TEST(Window, AnswersThePageOverTheRealStartUpPath) {
    std::unique_ptr<App> app = prepare_app();
    Host& host = app->host();
    testing::TestServer foreign_server;
    Documents documents(host);
    // What the shell sends on the page's channels goes through the shell's own outbox and the host.
    PageOutbox outbox([&host](std::string script) { host.evaluate(std::move(script)); });

    std::optional<std::uint64_t> first_channel;
    std::optional<Json> next_channels, reached, checks, key_holders, foreign_tries, clicked, after_kill;
    std::string key;
    // The class, and with it its signals, exists from its first instance on: made here.
    const gpointer manager_class = g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
    const guint message_signal =
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    const gulong key_hook = g_signal_add_emission_hook(message_signal, 0, note_key, &key, nullptr);
    std::vector<pid_t> killed;
    std::vector<std::string> new_views_asked;
    std::optional<int> menus;
    const auto kill_web_processes = [&] {
        killed = web_processes();
        for (const pid_t pid : killed) {
            kill(pid, SIGKILL);
        }
        if (killed.empty()) {
            host.close_window();
        }
    };
    // The user clicks the links with the left and the middle button, and right-clicks the page.
    const auto click_like_a_user = [&] {
        WebKitWebView* view = program_web_view();
        if (view == nullptr) {
            kill_web_processes();
            return;
        }
        const gulong listener = g_signal_connect(view, "create", G_CALLBACK(note_new_view), &new_views_asked);
        click(view, 20, 20, GDK_BUTTON_PRIMARY);
        click(view, 20, 120, GDK_BUTTON_MIDDLE);
        click(view, 400, 400, GDK_BUTTON_SECONDARY);
        after(1000, [&, view, listener] {
            menus = close_menus_shown();
            g_signal_handler_disconnect(view, listener);
            documents.run(after_clicks, [&](Documents::PageResult result) {
                clicked = result ? parse_json(*result) : Json(result.error());
                kill_web_processes();
            });
        });
    };
    documents.on_document([&] {
        documents.run(first_document_channel, [&](Documents::PageResult result) {
            if (auto id = json_of(result); id && id->is_number_unsigned()) {
                first_channel = id->get<std::uint64_t>();
            }
        });
    });
    documents.on_document([&] {
        documents.run(next_document_channels, [&](Documents::PageResult result) {
            next_channels = json_of(result);
            if (first_channel && next_channels && next_channels->is_array() && !next_channels->empty()) {
                outbox.send(ChannelId{*first_channel}, Json("for the earlier document"));
                outbox.send(ChannelId{next_channels->at(0).get<std::uint64_t>()}, Json("for this one"));
            }
            documents.run(channel_messages_reached, [&](Documents::PageResult reached_result) {
                reached = json_of(reached_result);
                documents.run(page_checks, [&](Documents::PageResult checks_result) {
                    checks = checks_result ? parse_json(*checks_result) : Json(checks_result.error());
                    documents.run(with_value(key_walk(), "@KEY@", key), [&](Documents::PageResult walked) {
                        key_holders = walked ? parse_json(*walked) : Json(walked.error());
                        const std::string target = foreign_server.url("/");
                        documents.run(with_target(foreign_addresses, target),
                                      [&](Documents::PageResult tried) {
                                          foreign_tries = tried ? parse_json(*tried) : Json(tried.error());
                                          documents.run(click_targets,
                                                        [&](Documents::PageResult) { click_like_a_user(); });
                                      });
                    });
                });
            });
        });
    });
    documents.on_document([&] {
        documents.run(still_answers, [&](Documents::PageResult result) {
            after_kill = result ? parse_json(*result) : Json(result.error());
            host.close_window();
        });
    });

    const auto ran = app->run();
    g_signal_remove_emission_hook(message_signal, key_hook);
    g_type_class_unref(manager_class);
    ASSERT_TRUE(ran.has_value()) << ran.error();

    // A reload: a channel message meant for the earlier document reaches none of the new one's channels.
    ASSERT_TRUE(first_channel.has_value()) << "the first document never answered";
    ASSERT_TRUE(next_channels.has_value() && reached.has_value()) << "the reloaded document never answered";
    EXPECT_EQ(reached, Json::parse(R"([[0, "for this one"]])"))
        << "the first document's channel was " << *first_channel << ", the next one's " << *next_channels;

    ASSERT_TRUE(checks.has_value() && checks->is_object()) << (checks ? checks->dump() : "no page checks");
    expect_page_checks(*checks);

    // The key is in nothing the page's script can read of what the bootstrap left it.
    EXPECT_EQ(key.size(), 20u) << "the page's own call carried no key";
    ASSERT_TRUE(key_holders.has_value() && key_holders->is_object())
        << (key_holders ? key_holders->dump() : "the key walk never ran");
    EXPECT_EQ(key_holders->at("holders"), Json::array());
    for (const char* walked : {"window", "velkora", "invoke", "Channel", "channel"}) {
        EXPECT_GT(key_holders->at("walked").value(walked, 0), 0) << "nothing of " << walked << " was walked";
    }

    // A foreign address never loads, nor is it asked for: the program's page stays and answers.
    EXPECT_EQ(foreign_server.requested(), std::vector<std::string>{}) << "a foreign address was asked for";
    ASSERT_TRUE(foreign_tries.has_value()) << "the foreign addresses were never tried";
    ASSERT_TRUE(foreign_tries->is_object()) << "the page went away: " << foreign_tries->dump();
    EXPECT_EQ(foreign_tries->value("origin", ""), "velkora://localhost");
    EXPECT_EQ(foreign_tries->value("path", ""), "/index.html");
    EXPECT_EQ(foreign_tries->value("newWindow", Json("absent")), nullptr) << "window.open opened a window";
    EXPECT_EQ(foreign_tries->value("name", ""), "Velkora");

    // What the user's clicks would open stays closed: no new view is asked for, the page stays, and no
    // context menu is shown for the right click that reached the page.
    ASSERT_TRUE(clicked.has_value() && clicked->is_object()) << (clicked ? clicked->dump() : "never clicked");
    EXPECT_EQ(new_views_asked, std::vector<std::string>{}) << "a new window was asked for";
    EXPECT_EQ(clicked->value("address", ""), "/index.html");
    EXPECT_EQ(clicked->value("contextMenusAsked", 0), 1) << "the right click never reached the page";
    EXPECT_EQ(menus, 0) << "a context menu was shown";

    // A killed web process: the page loads again in a new one and answers.
    EXPECT_FALSE(killed.empty()) << "no web process of the program's was found";
    EXPECT_EQ(documents.documents_loaded(), 3u);
    EXPECT_EQ(after_kill, Json("Velkora")) << "the page did not come back after its web process was killed";
}

// Each new page's web process is killed once the page has loaded: three reloads, then the window ends
// with the reason, which start-up reports and ends the program with 101 for.
TEST(Window, EndsWhenThePagesProcessKeepsEnding) {
    std::unique_ptr<App> app = prepare_app();
    Documents documents(app->host());
    std::vector<std::size_t> killed;
    for (int document = 0; document < 5; ++document) {
        documents.on_document([&] {
            // Once WebKit has finished with the load that ended.
            after(100, [&] {
                const std::vector<pid_t> found = web_processes();
                for (const pid_t pid : found) {
                    kill(pid, SIGKILL);
                }
                killed.push_back(found.size());
            });
        });
    }

    const auto ran = app->run();
    ASSERT_FALSE(ran.has_value()) << "the window was closed, not ended";
    EXPECT_EQ(ran.error(), renderer_keeps_failing_text);
    EXPECT_EQ(documents.documents_loaded(), 4u) << "the first document and three reloads";
    EXPECT_EQ(std::ranges::count(killed, 0u), 0) << "a document had no web process to kill";
}

// The page's web process stops while the user clicks into the window every second: once it has been
// unresponsive for the time the rule allows, the page loads again in a new process and answers.
TEST(Window, LoadsThePageAgainOnceItHasHungLongEnough) {
    std::unique_ptr<App> app = prepare_app();
    Host& host = app->host();
    Documents documents(host);
    std::vector<pid_t> stopped;
    std::optional<std::chrono::steady_clock::time_point> stopped_at, reloaded_at;
    std::optional<Json> after_hang;
    std::vector<pid_t> after_reload;
    bool clicking = false;
    std::function<void()> click_every_second = [&] {
        if (!clicking) {
            return;
        }
        if (WebKitWebView* view = program_web_view()) {
            click(view, 400, 400, GDK_BUTTON_PRIMARY);
        }
        after(1000, click_every_second);
    };
    documents.on_document([&] {
        after(100, [&] {
            stopped = web_processes();
            for (const pid_t pid : stopped) {
                kill(pid, SIGSTOP);
            }
            stopped_at = std::chrono::steady_clock::now();
            if (stopped.empty()) {
                host.close_window();
                return;
            }
            clicking = true;
            click_every_second();
        });
    });
    documents.on_document([&] {
        reloaded_at = std::chrono::steady_clock::now();
        clicking = false;
        after_reload = web_processes();
        documents.run(still_answers, [&](Documents::PageResult result) {
            after_hang = result ? parse_json(*result) : Json(result.error());
            host.close_window();
        });
    });

    const auto ran = app->run();
    for (const pid_t pid : stopped) { // whatever is left of them
        kill(pid, SIGKILL);
        kill(pid, SIGCONT);
    }
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_FALSE(stopped.empty()) << "no web process of the program's was found";
    ASSERT_TRUE(reloaded_at.has_value()) << "the page was never loaded again";
    EXPECT_GE(*reloaded_at - *stopped_at, RendererRecovery::hang_allowed)
        << "loaded again before the hang had lasted";
    for (const pid_t pid : stopped) {
        EXPECT_EQ(std::ranges::count(after_reload, pid), 0) << "the hung process " << pid << " was kept";
    }
    EXPECT_EQ(after_hang, Json("Velkora")) << "the page did not come back after its web process hung";
    EXPECT_EQ(documents.documents_loaded(), 2u);
}

} // namespace
} // namespace velkora::shell

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Ended at once, as the program ends: a command the page started may still run on a worker, and
    // must not meet the statics that a normal exit destroys.
    std::fflush(nullptr);
    std::_Exit(result);
}
