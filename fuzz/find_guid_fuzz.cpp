// Any text given to find_guid, as the runner hands powercfg's output over (UTF-8, invalid bytes
// replaced): the answer is the first token of 36 bytes with four hyphens, split at Unicode white
// space and parentheses, as a plain reading of that rule finds it here. Raw bytes must not crash.
#include "clang_expected.hpp"

// One translation unit with the code under test, so that the header above comes first everywhere.
#include "base/utf.cpp"
#include "tweaks/power_scheme.cpp"

#include <cstddef>
#include <cstdint>
#include <string>

// powercfg is never run here: find_guid reads text only.
velkora::CommandResult<std::string> velkora::system::run_program(std::string_view,
                                                                 const std::vector<std::string>&) {
    __builtin_trap();
}

// Nor is a new scheme made: no random source is needed.
velkora::platform::OsResult<std::string> velkora::platform::random_hex_digits(std::size_t) {
    __builtin_trap();
}

std::string velkora::platform::OsError::message() const {
    __builtin_trap();
}

namespace {

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

bool is_separator(char32_t c) {
    static constexpr char32_t separators[] = {0x20,   0x85,   0xA0,   0x1680, 0x2028, 0x2029,
                                              0x202F, 0x205F, 0x3000, U'(',   U')'};
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
           std::ranges::find(separators, c) != std::end(separators);
}

// The rule read plainly, over the code points of valid UTF-8.
std::optional<std::string> first_guid_like(const std::string& text) {
    std::size_t start = 0;
    std::size_t at = 0;
    const auto token_ends = [&](std::size_t end) -> std::optional<std::string> {
        const std::string token = text.substr(start, end - start);
        if (token.size() == 36 && std::ranges::count(token, '-') == 4) {
            return token;
        }
        return std::nullopt;
    };
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = lead & (length == 1 ? 0x7F : length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        }
        if (is_separator(code)) {
            if (auto found = token_ends(at)) {
                return found;
            }
            start = at + length;
        }
        at += length;
    }
    return token_ends(text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)velkora::tweaks::find_guid(bytes);
    const std::string output = velkora::utf8_lossy(bytes);
    check(velkora::tweaks::find_guid(output) == first_guid_like(output));
    return 0;
}
