#pragma once

#include "shell/page_table.hpp"

#include <string>
#include <string_view>

namespace velkora::shell {

struct PageResponse {
    int status = 404;
    std::string_view content_type = "text/plain";
    std::string body;
};

// The file whose path equals the requested path exactly, decompressed; any other path is a 404.
PageResponse serve_page_file(const PageTable& table, std::string_view path);

// The Content-Security-Policy every response of the page carries: files of the page's own origin only,
// and of scripts only the page's own module, by its hash. No frame, plug-in, base address or form
// target. The hosts' own scripts (the bootstrap, the link script) are user scripts, which the policy
// does not cover; a script the page adds at run time does not run.
std::string page_security_policy(const PageTable& table);

} // namespace velkora::shell
