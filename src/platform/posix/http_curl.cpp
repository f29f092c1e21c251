/*
 * Runs one HTTP GET through libcurl's easy interface and hands the body to the caller's handlers
 * as it arrives. A Transfer is the write callback's user data. On the first body byte it reads the
 * status and length and asks on_start whether to go on; after that, each chunk goes to on_chunk.
 * http_get checks outcomes in this order: a handler's exception is rethrown, then a receiver's
 * stop, a status outside 2xx, and finally libcurl's own failure, sorted into timeout, connect or
 * transfer.
 */
#include "platform/http.hpp"

#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>

namespace velkora::platform {
namespace {

struct EasyRelease {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyRelease>;

struct Transfer {
    CURL* easy = nullptr;
    const HttpHandlers* handlers = nullptr;
    bool started = false;
    bool aborted = false;
    // Stays 0 until start reads it, so 0 means no response head was examined.
    long status = 0;
    std::exception_ptr thrown{}; // by a handler: carried past libcurl's C frames, thrown again after

    // The first byte of the final response's body is the moment its head is known.
    bool start() {
        started = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Returning false without setting aborted stops the transfer over a non-2xx status;
        // http_get then reports it as Kind::Status.
        if (status < 200 || status > 299) {
            return false;
        }
        // libcurl gives -1 when the server sent no length, and content_length then stays empty.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> content_length;
        if (length >= 0) {
            content_length = static_cast<std::uint64_t>(length);
        }
        if (handlers->on_start && !handlers->on_start(content_length)) {
            aborted = true;
            return false;
        }
        return true;
    }
};

// libcurl's write callback: the item size is always 1 for body data, so size alone is the byte
// count. Returning anything other than size makes curl_easy_perform stop with a write error.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        if (!transfer.started && !transfer.start()) {
            return CURL_WRITEFUNC_ERROR;
        }
        if (transfer.handlers->on_chunk &&
            !transfer.handlers->on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), size))) {
            transfer.aborted = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        // An exception must not cross libcurl's C frames, so every kind is caught and stored here.
        transfer.thrown = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return size;
}

// These failures come before any response: name lookup, the TCP connect, the TLS handshake,
// certificate checks, or an unreadable trusted-certificate file.
bool is_connect_failure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return true;
    default:
        return false;
    }
}

} // namespace

std::expected<void, HttpError> http_get(const std::string& url, const HttpHandlers& handlers,
                                        const HttpOptions& options) {
    static std::once_flag global_init;
    // curl_global_init must run once per process, before the first easy handle is made.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const Easy easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(HttpError{HttpError::Kind::Transfer, 0, "curl_easy_init failed"});
    }
    // transfer lives in this stack frame and is reached by on_body through CURLOPT_WRITEDATA, so
    // it must outlive curl_easy_perform.
    Transfer transfer{easy.get(), &handlers};
    // Zeroed first, so that an empty buffer after the transfer means libcurl wrote no detail.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Only http and https are accepted for the first request.
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // What starts over TLS stays on TLS.
    curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR,
                     url.starts_with("https://") ? "https" : "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    // Beyond ten redirects, libcurl fails the transfer.
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    // A transfer moving fewer than low_speed_bytes per second for low_speed_window fails as a
    // timeout.
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes));
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_window.count()));
    // Without total_timeout, only the connect and low-speed bounds limit the transfer.
    if (options.total_timeout) {
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
    }
    // An empty path keeps libcurl's default trust store.
    if (!options.trusted_certificates.empty()) {
        curl_easy_setopt(easy.get(), CURLOPT_CAINFO, options.trusted_certificates.c_str());
    }
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L); // called from worker threads
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "Velkora");
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(easy.get());
    // A handler's exception goes first, ahead of whatever error libcurl reports for the stop it
    // caused.
    if (transfer.thrown) {
        std::rethrow_exception(transfer.thrown);
    }
    if (transfer.aborted) {
        return std::unexpected(HttpError{HttpError::Kind::Aborted, 0, "stopped by the receiver"});
    }
    // A successful transfer with an empty body never called on_body, so start runs here to read
    // the status and let on_start decide. Only its refusal is reported here; a bad status falls
    // through to the next check.
    if (code == CURLE_OK && !transfer.started && !transfer.start() && transfer.aborted) {
        return std::unexpected(HttpError{HttpError::Kind::Aborted, 0, "stopped by the receiver"});
    }
    // Status 0 means no response head was read, as when connecting failed; libcurl's code then
    // decides the result.
    if (transfer.status != 0 && (transfer.status < 200 || transfer.status > 299)) {
        return std::unexpected(HttpError{HttpError::Kind::Status, transfer.status, "HTTP status"});
    }
    if (code != CURLE_OK) {
        // libcurl's detailed buffer text is preferred, with the generic text for the code as a
        // fallback.
        const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        // CURLE_OPERATION_TIMEDOUT covers the total timeout, the connect timeout and the low-speed
        // limit alike.
        const HttpError::Kind kind = code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::TimedOut
                                     : is_connect_failure(code)       ? HttpError::Kind::Connect
                                                                      : HttpError::Kind::Transfer;
        return std::unexpected(HttpError{kind, 0, detail});
    }
    return {};
}

} // namespace velkora::platform
