/*
 * Performs an HTTP or HTTPS GET through WinHTTP and streams the response body to the caller's
 * handlers. http_get cracks the URL, then opens a session, a connection and a request in that
 * order, each owned by an Internet pointer. It checks the status code before any body is read. A
 * Clock, made first, bounds every wait by the low-speed window and by what is left of the total
 * time, and it judges each read's byte count against the low-speed limit. WinHTTP error codes
 * become HttpError kinds in failure, with their texts read from WinHTTP's own module.
 */
#include "platform/http.hpp"

#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <memory>
#include <vector>
#include <winhttp.h>

namespace velkora::platform {
namespace {

// Deleter that lets unique_ptr close each HINTERNET with WinHttpCloseHandle; because connection
// and request are declared after session, they are closed before it.
struct InternetRelease {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetRelease>;

// WinHTTP keeps its error texts in its own module, not in the system's table.
std::string winhttp_message(DWORD code) {
    // Codes outside WinHTTP's own range are described by the general OS message instead.
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) {
        return OsError{"WinHttp", code}.message();
    }
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
        LocalFree(buffer);
    }
    // Strips the line break and spaces FormatMessageW leaves at the end, so "text\r\n" becomes
    // "text" before the code is appended.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    // An empty text, as when the lookup failed, falls back to a generic label; the numeric code is
    // appended either way.
    return (text.empty() ? std::string("WinHTTP error") : narrow(text)) + " (os error " +
           std::to_string(code) + ")";
}

std::unexpected<HttpError> failure(DWORD code) {
    // Sorts a code into a kind the caller can act on: failing to reach or secure the server is
    // Connect, a time-out is TimedOut, and anything else is Transfer. The status stays 0 because
    // no response was read.
    switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return std::unexpected(HttpError{HttpError::Kind::Connect, 0, winhttp_message(code)});
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: // Wine's read past its receive time-out
        return std::unexpected(HttpError{HttpError::Kind::TimedOut, 0, winhttp_message(code)});
    default:
        return std::unexpected(HttpError{HttpError::Kind::Transfer, 0, winhttp_message(code)});
    }
}

std::unexpected<HttpError> last_failure() {
    return failure(GetLastError());
}

// The Content-Length header as a number, or nullopt when it is absent, empty or holds anything but
// decimal digits. The size comes back in bytes and is divided into characters, so "1024" is 8
// bytes and 4 digits, and value runs 1, 10, 102, 1024.
std::optional<std::uint64_t> content_length(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const std::wstring_view digits(text, size / sizeof(wchar_t));
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

std::unexpected<HttpError> too_slow(const char* what) {
    return std::unexpected(HttpError{HttpError::Kind::TimedOut, 0, what});
}

// WinHTTP has time-outs per wait only: the low-speed window and the total are kept here, each wait
// bounded by the window and by what is left of the total.
class Clock {
  public:
    explicit Clock(const HttpOptions& options)
        : options_(options), window_start_(std::chrono::steady_clock::now()) {
        if (options.total_timeout) {
            deadline_ = window_start_ + *options.total_timeout;
        }
    }

    // The next wait in milliseconds is the low-speed window, cut to the time left before the
    // deadline but never below 1 ms. With a 30 s window and 5 s left it gives 5000; with the
    // deadline already passed it gives 1.
    int wait_ms() const {
        auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(options_.low_speed_window);
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline_ - std::chrono::steady_clock::now());
            limit = std::clamp(left, std::chrono::milliseconds(1), limit);
        }
        return static_cast<int>(limit.count());
    }

    // Always false when no total limit was set.
    bool past_deadline() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }

    // False when a whole window went by below the low-speed limit.
    bool received(std::uint64_t bytes) {
        // Bytes add up until a whole window has gone by; only then is the rate judged and the
        // window restarted. With a 10-second window counted in seconds and low_speed_bytes of
        // 1000, at least 10000 bytes must arrive in it.
        bytes_in_window_ += bytes;
        const auto now = std::chrono::steady_clock::now();
        if (now - window_start_ < options_.low_speed_window) {
            return true;
        }
        const auto seconds = static_cast<std::uint64_t>(options_.low_speed_window.count());
        const bool fast_enough = bytes_in_window_ >= options_.low_speed_bytes * seconds;
        window_start_ = now;
        bytes_in_window_ = 0;
        return fast_enough;
    }

  private:
    // Held by value, so the Clock does not rely on the caller's options object outliving it.
    HttpOptions options_;
    std::chrono::steady_clock::time_point window_start_;
    std::uint64_t bytes_in_window_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace

// Succeeds once a read returns zero bytes; every other exit is an HttpError, and the owned handles
// close on the way out.
std::expected<void, HttpError> http_get(const std::string& url, const HttpHandlers& handlers,
                                        const HttpOptions& options) {
    Clock clock(options);
    // Text that is not valid UTF-8 is reported as an invalid URL.
    const auto wide_url = utf8_to_utf16(url);
    if (!wide_url) {
        return failure(ERROR_WINHTTP_INVALID_URL);
    }
    const std::wstring address = to_wide(*wide_url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // Lengths of -1 ask WinHttpCrackUrl for pointers into address rather than copies, so host and
    // path are copied out below while address is still alive.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) {
        return last_failure();
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query part stays after the path; an empty result is requested as "/".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    // The user's proxy as every Windows program finds it: the system's settings, an automatic
    // configuration script included.
    const Internet session(WinHttpOpen(L"Velkora", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return last_failure();
    }
    // The connect time-out covers name resolution and connecting, while sending and receiving get
    // the clock's current wait.
    const int connect_ms = static_cast<int>(options.connect_timeout.count());
    if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, clock.wait_ms(), clock.wait_ms())) {
        return last_failure();
    }
    // What starts over TLS stays on TLS (WinHTTP's default too, set here so nothing depends on it).
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) {
        return last_failure();
    }
    // nPort is the URL's port, or the scheme's default when the URL names none.
    const Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        return last_failure();
    }
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) {
        return last_failure();
    }
    // The head too is awaited no longer than any other read.
    DWORD head_wait = static_cast<DWORD>(clock.wait_ms());
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof(head_wait));
    // Redirects are followed by WinHTTP itself, under the policy above.
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return last_failure();
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return last_failure();
    }
    // Anything outside 2xx after redirects is a Status error carrying the code, for example 404.
    if (status < 200 || status > 299) {
        return std::unexpected(HttpError{HttpError::Kind::Status, static_cast<long>(status), "HTTP status"});
    }
    // on_start sees the announced length, or nullopt, and can refuse the body before any of it is
    // read.
    if (handlers.on_start && !handlers.on_start(content_length(request.get()))) {
        return std::unexpected(HttpError{HttpError::Kind::Aborted, 0, "stopped by the receiver"});
    }
    // The 64 KiB buffer is reused for every read, so a span handed to on_chunk holds valid data
    // only until the next read.
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        // Checked before each read, so a body that keeps arriving still stops at the total limit.
        if (clock.past_deadline()) {
            return too_slow("the transfer took longer than its total limit");
        }
        // Recomputed on each pass because the time left before the deadline keeps shrinking.
        DWORD wait = static_cast<DWORD>(clock.wait_ms());
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait));
        // Only what has arrived: a read of a whole buffer could wait for a trickle to fill it.
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) {
            return last_failure();
        }
        DWORD read = 0;
        // At least 1 byte, so that with nothing queued the read still waits up to the time-out or
        // reports the end; at most the buffer's size.
        const DWORD wanted = std::clamp<DWORD>(available, 1, static_cast<DWORD>(buffer.size()));
        if (!WinHttpReadData(request.get(), buffer.data(), wanted, &read)) {
            return last_failure();
        }
        // A read of zero bytes marks the end of the body.
        if (read == 0) {
            return {};
        }
        // The rate is judged before the chunk is handed on, so a chunk that ends a slow window is
        // never delivered.
        if (!clock.received(read)) {
            return too_slow("the transfer was slower than its low-speed limit");
        }
        if (handlers.on_chunk && !handlers.on_chunk(std::span(buffer.data(), read))) {
            return std::unexpected(HttpError{HttpError::Kind::Aborted, 0, "stopped by the receiver"});
        }
    }
}

} // namespace velkora::platform
