#pragma once

// HTTP GET as the updater needs it: redirects followed (from an https address only to https), the
// body handed over chunk by chunk as it arrives, no transfer waiting for ever. Linux build:
// libcurl. Windows build: WinHTTP.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace velkora::platform {

struct HttpError {
    enum class Kind {
        Connect,  // no connection: refused, unreachable, name not found, TLS failed
        TimedOut, // a time-out of HttpOptions ran out
        Status,   // the final response's status is not 2xx
        Aborted,  // a handler asked to stop
        Transfer  // anything else while talking to the server, a refused redirect included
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

// How long a transfer may take. The defaults are the product's; tests pass short ones.
struct HttpOptions {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
    // Fewer than low_speed_bytes a second over a whole low_speed_window ends the transfer, whether
    // the server stalls before its head or in the middle of the body.
    std::uint32_t low_speed_bytes = 1;
    std::chrono::seconds low_speed_window = std::chrono::seconds(30);
    std::optional<std::chrono::milliseconds> total_timeout; // none: as long as it keeps moving
    // A file of certificates trusted instead of the system's (a test's own); empty: the system's.
    // libcurl only: WinHTTP always trusts the system's store.
    std::filesystem::path trusted_certificates;
};

std::expected<void, HttpError> http_get(const std::string& url, const HttpHandlers& handlers,
                                        const HttpOptions& options = {});

} // namespace velkora::platform
