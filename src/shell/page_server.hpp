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

} // namespace velkora::shell
