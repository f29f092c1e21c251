/*
 * Serves the embedded page by exact path lookup, decompressing each match with Brotli into a
 * buffer of its recorded size, and builds the page's security policy around the table's script
 * hash.
 */
#include "shell/page_server.hpp"

#include <brotli/decode.h>

namespace velkora::shell {
namespace {

PageResponse not_found() {
    return PageResponse{404, "text/plain", "Not Found"};
}

} // namespace

PageResponse serve_page_file(const PageTable& table, std::string_view path) {
    for (const EmbeddedFile& file : table.files) {
        if (file.path != path) {
            continue;
        }
        // The buffer holds exactly the recorded size; a stream that fails, or that decompresses to
        // another size, gives a 500 instead of the file.
        std::string body(file.size, '\0');
        std::size_t decoded = body.size();
        const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                                    reinterpret_cast<std::uint8_t*>(body.data()));
        if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
            return PageResponse{500, "text/plain", "Corrupt embedded file"};
        }
        return PageResponse{200, file.content_type, std::move(body)};
    }
    return not_found();
}

std::string page_security_policy(const PageTable& table) {
    return "default-src 'self'; script-src " + std::string(table.script_hash) +
           "; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

} // namespace velkora::shell
