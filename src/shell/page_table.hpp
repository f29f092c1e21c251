#pragma once

// The page files compiled into the program (cmake/EmbedPage.cmake generates the tables).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velkora::shell {

struct EmbeddedFile {
    std::string_view path;                // as the page requests it, e.g. "/index.html"
    std::span<const std::uint8_t> brotli; // one complete Brotli stream of the file
    std::size_t size;                     // the file's size once decompressed
    std::string_view content_type;
};

struct PageTable {
    std::span<const EmbeddedFile> files;
    std::string_view script_hash; // 'sha256-…' of the decompressed script module
};

// The product's page.
PageTable embedded_page_files();

} // namespace velkora::shell
