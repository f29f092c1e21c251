// The yardstick for the shell's benchmarks: a bare WebKitGTK window, the size of Velkora's, that
// shows the same built page from memory under a scheme of its own and echoes raw script messages.
//
//   bench_bare_window <page folder>   the folder holding index.html and assets/ (ui/dist)
//
// The page gets a stand-in `window.velkora.invoke` that refuses every call at once, so it renders
// as it does in the program without a native side behind it. `window.__benchEcho(text)` posts a
// script message that this program answers at once by evaluating `window.__benchEchoed(text)`, as
// the program answers its calls; `window.__benchEchoReply(text)` is answered by WebKit's own
// message reply instead, which runs no script.
#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <map>
#include <sstream>
#include <string>
#include <webkit2/webkit2.h>

namespace {

std::map<std::string, std::string> page_files; // path ("/index.html") to its bytes

void load_page(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        page_files["/" + entry.path().lexically_relative(folder).generic_string()] = std::move(bytes).str();
    }
}

const char* content_type(const std::string& path) {
    if (path.ends_with(".html")) {
        return "text/html";
    }
    if (path.ends_with(".js")) {
        return "text/javascript";
    }
    if (path.ends_with(".css")) {
        return "text/css";
    }
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const auto file = page_files.find(path == "/" ? "/index.html" : path);
    if (file == page_files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->second.data(), static_cast<gssize>(file->second.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->second.size()),
                                     content_type(file->first));
    g_object_unref(stream);
}

constexpr const char* stand_in = R"js(
window.velkora = {
  invoke: () => Promise.reject('bench'),
  Channel: class { constructor() { this.onmessage = null; } },
};
window.__benchEcho = (text) => new Promise((resolve) => {
  window.__benchEchoed = resolve;
  window.webkit.messageHandlers.echo.postMessage(text);
});
window.__benchEchoReply = (text) => window.webkit.messageHandlers.echo_reply.postMessage(text);
)js";

void echo(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_json(value, 0);
    const std::string script = std::string("window.__benchEchoed(") + text + ")";
    g_free(text);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

gboolean echo_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: bench_bare_window <page folder>\n");
        return 2;
    }
    load_page(argv[1]);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "velkora-bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "velkora-bare");

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(stand_in, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(manager, "echo");
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo_reply", nullptr);

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(echo), view);
    g_signal_connect(manager, "script-message-with-reply-received::echo_reply", G_CALLBACK(echo_reply),
                     nullptr);
    g_object_unref(manager);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velkora");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "velkora-bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
