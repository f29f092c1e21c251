// Prints the shell's answer to the page's call "plugin:app|bundle_type" ("true, null" or
// "true, \"nsis\""), so that a copy stamped by the packaging step can be asked, as velkora.exe would be.
#include "base/json.hpp"
#include "shell/shell_core.hpp"

#include <cstdio>

int main() {
    using namespace velkora;
    const auto key = shell::RequestKey::generate();
    if (!key) {
        return 2;
    }
    const shell::AppContext context = shell::build_app_context(shell::PageTable{});
    shell::ShellCore core(
        shell::ShellBuilder(*key, ""), context, "main",
        shell::PageLink{[](std::string) {}, [] { return std::string(); }, [] { return false; }});
    int code = 3;
    const Json message{
        {"key", key->text()}, {"id", 1}, {"cmd", "plugin:app|bundle_type"}, {"args", Json::object()}};
    core.receive(to_json_text(message), true, [&](app::Reply reply) {
        std::printf("%s, %s\n", reply.ok ? "true" : "false", reply.json.c_str());
        code = 0;
    });
    return code;
}
