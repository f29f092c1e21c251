// Prints the scripts that the Windows host adds at document creation, as it guards them, for a new
// request key: {"key": …, "scripts": [bootstrap, link script]}. Read by webview2_bootstrap.test.mjs.
#include "base/json.hpp"
#include "shell/bootstrap_script.hpp"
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
    std::puts(
        to_json_text(Json{{"key", key->text()}, {"origin", shell::win32::own_origin()}, {"scripts", scripts}})
            .c_str());
    return 0;
}
