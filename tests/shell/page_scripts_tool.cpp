// Prints the scripts that the Windows host adds at document creation, as it guards them, for a new
// request key, and the product's page as the host serves it: {"key": …, "origin": …, "messageLimit": …,
// "tooLarge": …, "scripts":
// [bootstrap, link script], "policy": …, "files": {path: {"type": …, "body": …}}}. Read by
// webview2_bootstrap.test.mjs.
#include "base/json.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/page_message.hpp"
#include "shell/page_server.hpp"
#include "shell/plugins/link_script.hpp"
#include "shell/win32/own_page.hpp"

#include <cstdio>

int main() {
    using namespace velkora;
    auto key = shell::RequestKey::generate();
    if (!key) {
        std::fputs("no request key\n", stderr);
        return 1;
    }
    const Json scripts = Json::array({shell::win32::guarded_page_script(shell::render_bootstrap_script(*key)),
                                      shell::win32::guarded_page_script(shell::link_script)});
    const shell::PageTable pages = shell::embedded_page_files();
    Json files = Json::object();
    for (const shell::EmbeddedFile& file : pages.files) {
        const shell::PageResponse served = shell::serve_page_file(pages, file.path);
        files[std::string(file.path)] =
            Json{{"type", std::string(served.content_type)}, {"body", served.body}};
    }
    std::puts(to_json_text(Json{{"key", key->text()},
                                {"origin", shell::win32::own_origin()},
                                {"messageLimit", shell::page_message_limit},
                                {"tooLarge", std::string(shell::call_too_large_text)},
                                {"scripts", scripts},
                                {"policy", shell::page_security_policy(pages)},
                                {"files", files}})
                  .c_str());
    return 0;
}
