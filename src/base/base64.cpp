/*
 * Decodes strict padded Base64: the shape is checked here, then the text is decoded with
 * libgpg-error's decoder. Example: "QQ==" has size 4 and padding 2, and "QQ" passes the alphabet
 * check, so decoding yields one byte.
 */
#include "base/base64.hpp"

#include <gpg-error.h>
#include <mutex>

namespace velkora {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // libgpg-error's decoder skips what it does not know; the strict shape is checked here.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Only the last one or two characters count as padding; an '=' anywhere else fails the
    // alphabet check. "A===" is one example.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    if (text.substr(0, text.size() - padding).find_first_not_of(alphabet) != std::string_view::npos) {
        return std::nullopt;
    }
    // The empty text returns zero bytes without touching the library.
    if (text.empty()) {
        return std::vector<std::uint8_t>();
    }
    static std::once_flag initialised;
    // The library's version check runs once across all threads, before its first use.
    std::call_once(initialised, [] { gpgrt_check_version(nullptr); });
    // Decodes in place over a copy of the text; length receives the decoded size, and the buffer
    // is then cut to it.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    gpgrt_b64state_t state = gpgrt_b64dec_start(nullptr);
    if (state == nullptr) {
        return std::nullopt;
    }
    std::size_t length = 0;
    const gpg_error_t proc = gpgrt_b64dec_proc(state, bytes.data(), bytes.size(), &length);
    const gpg_error_t finish = gpgrt_b64dec_finish(state);
    // A failure in either the processing or the finishing step gives nullopt.
    if (proc != 0 || finish != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

} // namespace velkora
