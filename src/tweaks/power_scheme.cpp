#include "tweaks/power_scheme.hpp"

#include "system/runner.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace velkora::tweaks {
namespace {

CommandResult<std::string> powercfg(std::vector<std::string> arguments) {
    return system::run_program("powercfg", arguments);
}

// The code point at `at` in valid UTF-8 (the runner's output always is), and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size()) {
        return {lead, 1};
    }
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return {code, length};
}

bool separates_tokens(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == U'(' || c == U')';
}

bool looks_like_guid(std::string_view token) {
    return token.size() == 36 && std::ranges::count(token, '-') == 4;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower_hex_digit(char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_guid(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lower_hex_digit, lower_hex_digit);
}

} // namespace

std::optional<std::string> find_guid(std::string_view text) {
    std::size_t token_start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t length = 1;
        bool boundary = at == text.size();
        if (!boundary) {
            const auto [code, size] = code_point_at(text, at);
            length = size;
            boundary = separates_tokens(code);
        }
        if (boundary) {
            const std::string_view token = text.substr(token_start, at - token_start);
            if (looks_like_guid(token)) {
                return std::string(token);
            }
            token_start = at + length;
        }
        at += length;
    }
    return std::nullopt;
}

CommandResult<std::string> active_scheme_guid() {
    auto output = powercfg({"/getactivescheme"});
    if (!output) {
        return std::unexpected(output.error());
    }
    if (auto guid = find_guid(*output)) {
        return std::move(*guid);
    }
    return command_error("Não foi possível ler o plano de energia atual");
}

std::optional<std::string> duplicate_ultimate_performance() {
    auto output = powercfg({"-duplicatescheme", std::string(ultimate_performance_scheme)});
    if (!output) {
        return std::nullopt;
    }
    return find_guid(*output);
}

bool is_scheme_guid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool hyphen_place = at == 8 || at == 13 || at == 18 || at == 23;
        if (hyphen_place ? text[at] != '-' : !is_hex_digit(text[at])) {
            return false;
        }
    }
    return true;
}

bool is_windows_scheme(std::string_view guid) {
    return std::ranges::any_of(
        std::array{balanced_scheme, high_performance_scheme, power_saver_scheme, ultimate_performance_scheme},
        [&](std::string_view own) { return same_guid(guid, own); });
}

CommandResult<void> set_active_scheme(std::string_view guid) {
    if (!is_scheme_guid(guid)) {
        return command_error("O plano de energia não tem um identificador válido");
    }
    auto output = powercfg({"/setactive", std::string(guid)});
    if (!output) {
        return std::unexpected(output.error());
    }
    return {};
}

void delete_scheme(std::string_view guid) {
    if (!is_scheme_guid(guid) || is_windows_scheme(guid)) {
        return;
    }
    (void)powercfg({"/delete", std::string(guid)});
}

} // namespace velkora::tweaks
