// The Linux host: a GTK 3 window holding a WebKitGTK 4.1 web view.
#include "base/json.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/host.hpp"
#include "shell/page_message.hpp"
#include "shell/page_server.hpp"
#include "shell/renderer_recovery.hpp"

#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <webkit2/webkit2.h>

namespace velkora::shell {
namespace {

// The web view and its window as seen from callbacks that may run after the window has gone.
struct ViewSlot {
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
};

// The window is destroyed from the loop, never inside a signal of the web view it holds.
gboolean destroy_window(gpointer data) {
    const std::unique_ptr<std::shared_ptr<ViewSlot>> slot(static_cast<std::shared_ptr<ViewSlot>*>(data));
    if ((*slot)->window != nullptr) {
        gtk_widget_destroy((*slot)->window);
    }
    return G_SOURCE_REMOVE;
}

std::string own_page_prefix() {
    return std::string(page_origin) + "/";
}

// True for a document of the program's own origin. WebKit hands over addresses in their normal form
// (scheme and host in lower case), so a port, a user or another host never shares this prefix.
bool is_own_page(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(own_page_prefix());
}

// How often a hang that lasts is reported again, as WebView2 does by itself.
constexpr guint hang_report_seconds = 2;

struct PendingScript {
    std::shared_ptr<ViewSlot> slot;
    std::string script;
};

// Answers and channel messages go only to a document of the program's own origin: the web view's
// address is checked here, and the script checks the origin of the document it actually runs in.
gboolean run_pending_script(gpointer data) {
    std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
    WebKitWebView* view = pending->slot->view;
    if (view == nullptr || !is_own_page(webkit_web_view_get_uri(view))) {
        return G_SOURCE_REMOVE;
    }
    const std::string guarded =
        "if (window.location.origin === " + to_json_text(Json(std::string(page_origin))) + ") {\n" +
        pending->script + "\n}";
    webkit_web_view_evaluate_javascript(view, guarded.c_str(), static_cast<gssize>(guarded.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// One script message's reply. WebKit objects live on the UI thread, so the answer from a worker, or
// the release of a reply never answered, is carried over there.
class ScriptReply {
  public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : pending_(new Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                               std::nullopt}) {}
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;
    ~ScriptReply() {
        if (pending_ != nullptr) {
            g_idle_add_full(G_PRIORITY_DEFAULT, finish, pending_, nullptr);
        }
    }

    // The page reads the JSON text of [ok, value].
    void answer(const app::Reply& reply) {
        if (pending_ == nullptr) {
            return;
        }
        pending_->answer = std::string(reply.ok ? "[true," : "[false,") + reply.json + "]";
        g_idle_add_full(G_PRIORITY_DEFAULT, finish, std::exchange(pending_, nullptr), nullptr);
    }

  private:
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::optional<std::string> answer;
    };

    static gboolean finish(gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        if (pending->answer) {
            JSCValue* value = jsc_value_new_string(pending->context, pending->answer->c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
        }
        webkit_script_message_reply_unref(pending->reply);
        g_object_unref(pending->context);
        return G_SOURCE_REMOVE;
    }

    Pending* pending_;
};

} // namespace

struct Host::Impl {
    std::shared_ptr<ViewSlot> slot = std::make_shared<ViewSlot>();
    GtkWidget* window = nullptr;
    std::optional<HostWindow> host_window;
    std::function<void()> on_loaded;
    std::string failure;
    RendererRecovery recovery;
    guint hang_reports = 0; // the timer that reports a hang again while it lasts

    static gboolean open_window(gpointer data);
    std::expected<void, std::string> create_window();
    WebKitUserContentManager* make_content_manager();
    void apply_window_settings(const WindowConfig& config);

    static void serve(WebKitURISchemeRequest* request, gpointer data);
    static gboolean message_received(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data);
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer);
    static GtkWidget* create_requested(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                       gpointer data);
    static void responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data);
    static gboolean report_hang_again(gpointer data);
    bool report_hang();
    void stop_hang_reports();
    static gboolean context_menu_requested(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                           WebKitHitTestResult*, gpointer);
    void load_own_page();
    void end_window(std::string why);
    static void destroyed(GtkWidget*, gpointer data);
};

void Host::Impl::serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& impl = *static_cast<Impl*>(data);
    PageResponse response =
        serve_page_file(impl.host_window->pages, webkit_uri_scheme_request_get_path(request));
    const auto length = static_cast<gint64>(response.body.size());
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page_security_policy(impl.host_window->pages).c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers); // takes the headers
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, std::string(response.content_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

namespace {

// Whether the page's string, at its UTF-16 length, may be a message: a longer one is never converted.
// Each unit takes at least one byte of UTF-8, so what passes is at most three times the bound and what
// fails could not have been within it.
bool within_message_limit(JSCValue* text) {
    JSCValue* length = jsc_value_object_get_property(text, "length");
    const bool within =
        jsc_value_is_number(length) && jsc_value_to_double(length) <= static_cast<double>(page_message_limit);
    g_object_unref(length);
    return within;
}

} // namespace

gboolean Host::Impl::message_received(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    // A document of another origin is never loaded; should one post all the same, it is not answered.
    // Only a string is a message, and one too long for a message is dropped before it is copied.
    if (!jsc_value_is_string(value) || !within_message_limit(value) || impl.slot->view == nullptr ||
        !is_own_page(webkit_web_view_get_uri(impl.slot->view))) {
        return TRUE;
    }
    impl.recovery.renderer_answered();
    char* text = jsc_value_to_string(value);
    auto answer = std::make_unique<ScriptReply>(reply, jsc_value_get_context(value));
    impl.host_window->on_message(text, true,
                                 [answer = std::move(answer)](app::Reply given) { answer->answer(given); });
    g_free(text);
    return TRUE;
}

void Host::Impl::load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    impl.recovery.renderer_answered();
    if (impl.on_loaded) {
        impl.on_loaded();
    }
}

// Only the program's own origin is ever loaded into the window: any other address, in the top frame or
// a sub-frame, is refused before a request for it is sent. The opener's link script sends the links the
// user means to open outside to the system's handler; the page holds no other links.
gboolean Host::Impl::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        !is_own_page(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// No page opens a window of the program's.
GtkWidget* Host::Impl::create_requested(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// A web process that crashed, ran out of memory or was ended leaves a blank view: the page is loaded
// anew in a new one, unless its processes keep ending; then the window ends with the reason.
void Host::Impl::web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    // Ended by the host itself for a hang, whose reload is already under way.
    if (impl.slot->view == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;
    }
    impl.stop_hang_reports();
    switch (impl.recovery.renderer_ended(RendererRecovery::Clock::now())) {
    case RendererRecovery::Step::reload:
        impl.load_own_page();
        return;
    case RendererRecovery::Step::give_up:
        impl.end_window(std::string(renderer_keeps_failing_text));
        return;
    case RendererRecovery::Step::wait:
        return;
    }
}

// WebKit tells of a change only, where WebView2 reports a hang again every few seconds while it lasts:
// the timer reports it again, so that the same rule replaces a page that has hung for long enough.
void Host::Impl::responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    if (impl.slot->view == nullptr) {
        return;
    }
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        impl.stop_hang_reports();
        impl.recovery.renderer_answered();
        return;
    }
    if (impl.report_hang() && impl.hang_reports == 0) {
        impl.hang_reports = g_timeout_add_seconds(hang_report_seconds, report_hang_again, &impl);
    }
}

gboolean Host::Impl::report_hang_again(gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    if (impl.slot->view == nullptr || webkit_web_view_get_is_web_process_responsive(impl.slot->view)) {
        impl.hang_reports = 0;
        return G_SOURCE_REMOVE;
    }
    return impl.report_hang() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// A page that has hung for long enough is replaced: its process is ended and the page loaded anew.
// True while the hang is given more time.
bool Host::Impl::report_hang() {
    switch (recovery.renderer_unresponsive(RendererRecovery::Clock::now())) {
    case RendererRecovery::Step::wait:
        return true;
    case RendererRecovery::Step::reload:
        stop_hang_reports();
        webkit_web_view_terminate_web_process(slot->view);
        load_own_page();
        return false;
    case RendererRecovery::Step::give_up:
        stop_hang_reports();
        end_window(std::string(renderer_keeps_failing_text));
        return false;
    }
    return false;
}

void Host::Impl::stop_hang_reports() {
    if (hang_reports != 0) {
        g_source_remove(std::exchange(hang_reports, 0));
    }
}

// WebKit's own menu (reload, back, forward) has no place in the program's window: none is shown.
gboolean Host::Impl::context_menu_requested(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                            WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// run() then returns `why`.
void Host::Impl::end_window(std::string why) {
    failure = std::move(why);
    g_idle_add(destroy_window, new std::shared_ptr<ViewSlot>(slot));
}

void Host::Impl::load_own_page() {
    webkit_web_view_load_uri(slot->view, (own_page_prefix() + host_window->config.url).c_str());
}

void Host::Impl::destroyed(GtkWidget*, gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    impl.stop_hang_reports();
    impl.slot->view = nullptr;
    impl.slot->window = nullptr;
    impl.window = nullptr;
    gtk_main_quit();
}

WebKitUserContentManager* Host::Impl::make_content_manager() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Only the program's own page gets the scripts, and with them the request key.
    const std::string own_pages = std::string(page_origin) + "/*";
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    for (const std::string& source : host_window->document_start_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    const std::string handler(message_handler_name);
    g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(message_received), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
    return manager;
}

void Host::Impl::apply_window_settings(const WindowConfig& config) {
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    GdkGeometry limits{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        limits.min_width = config.min_width.value_or(0);
        limits.min_height = config.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        limits.max_width = config.max_width.value_or(G_MAXINT);
        limits.max_height = config.max_height.value_or(G_MAXINT);
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    gtk_window_set_position(gtk_window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, config.focus);
    if (config.maximized) {
        gtk_window_maximize(gtk_window);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(gtk_window);
    }
    if (host_window->icon.has_value()) {
        const platform::RgbaImage& icon = *host_window->icon;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_icon(gtk_window, pixbuf);
        g_object_unref(pixbuf);
    }
}

std::expected<void, std::string> Host::Impl::create_window() {
    const WindowConfig& config = host_window->config;
    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* manager = make_content_manager();
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    if (view == nullptr) {
        return std::unexpected("the web view could not be created");
    }
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) {
        return std::unexpected("the window could not be created");
    }
    apply_window_settings(config);
    gtk_container_add(GTK_CONTAINER(window), view);
    slot->view = WEBKIT_WEB_VIEW(view);
    slot->window = window;
    g_signal_connect(window, "destroy", G_CALLBACK(destroyed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(create_requested), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), this);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(responsiveness_changed), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(context_menu_requested), nullptr);

    load_own_page();
    if (config.visible) {
        gtk_widget_show_all(window);
    }
    return {};
}

gboolean Host::Impl::open_window(gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    if (auto created = impl.create_window(); !created) {
        impl.failure = created.error();
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

Host::Host() : impl_(std::make_unique<Impl>()) {}
Host::~Host() = default;

std::expected<std::unique_ptr<Host>, std::string> Host::create() {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("failed to initialise GTK: cannot open display");
    }
    return std::unique_ptr<Host>(new Host());
}

std::expected<void, std::string> Host::run(HostWindow window) {
    impl_->host_window.emplace(std::move(window));
    g_idle_add(Impl::open_window, impl_.get());
    gtk_main();
    if (!impl_->failure.empty()) {
        return std::unexpected(impl_->failure);
    }
    return {};
}

void Host::evaluate(std::string script) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_pending_script, new PendingScript{impl_->slot, std::move(script)},
                    nullptr);
}

std::string Host::window_title() const {
    const char* title = impl_->window ? gtk_window_get_title(GTK_WINDOW(impl_->window)) : nullptr;
    return title ? title : "";
}

bool Host::window_is_maximized() const {
    return impl_->window != nullptr && gtk_window_is_maximized(GTK_WINDOW(impl_->window));
}

void Host::on_page_loaded(std::function<void()> on_loaded) {
    impl_->on_loaded = std::move(on_loaded);
}

namespace {

using PageFunctionDone = std::function<void(std::expected<std::string, std::string>)>;

void page_function_settled(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageFunctionDone> done(static_cast<PageFunctionDone*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        (*done)(std::unexpected(std::move(message)));
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    (*done)(std::move(text));
}

} // namespace

void Host::call_page_function(std::string body, PageFunctionDone done) {
    if (impl_->slot->view == nullptr) {
        done(std::unexpected("no page"));
        return;
    }
    webkit_web_view_call_async_javascript_function(
        impl_->slot->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        page_function_settled, new PageFunctionDone(std::move(done)));
}

void Host::close_window() {
    if (impl_->window != nullptr) {
        gtk_window_close(GTK_WINDOW(impl_->window));
    }
}

} // namespace velkora::shell
