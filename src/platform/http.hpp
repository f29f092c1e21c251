#pragma once

// HTTP GET as the updater needs it: redirects followed, the body handed over chunk by chunk as it
// arrives. Linux build: libcurl. Windows build: WinHTTP.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace velkora::platform {

struct HttpError {
    enum class Kind {
        Connect, // no connection: refused, unreachable, name not found, TLS failed, timed out
        Status,  // the final response's status is not 2xx
        Aborted, // a handler asked to stop
        Transfer // anything else while talking to the server
    };
    Kind kind = Kind::Transfer;
    long status = 0;    // for Status
    std::string detail; // the library's own text
};

struct HttpHandlers {
    // Once, when the final response is a 2xx one, before any chunk: its Content-Length if it has
    // one. Returning false stops the transfer.
    std::function<bool(std::optional<std::uint64_t> content_length)> on_start;
    // Each piece of the body as it arrives. Returning false stops the transfer.
    std::function<bool(std::span<const std::uint8_t> chunk)> on_chunk;
};

std::expected<void, HttpError> http_get(const std::string& url, const HttpHandlers& handlers);

} // namespace velkora::platform
