/*
 * Runs powercfg through the program runner and reads its text output. find_guid splits that output
 * into tokens at Unicode spaces and parentheses, and scheme_on_line takes a scheme's GUID and name
 * from one line; active_scheme and list_schemes use them on /getactivescheme and /list.
 * new_scheme_guid picks a random version-4 GUID before any copy exists. make_copy then duplicates
 * Ultimate Performance under that GUID and names the copy with copy_name, so copy_source can later
 * read the previous scheme back from the name alone. set_active_scheme, make_copy and
 * delete_scheme accept only strict 8-4-4-4-12 hex text, and delete_scheme skips the four schemes
 * in is_windows_scheme's list.
 */
#include "tweaks/power_scheme.hpp"

#include "platform/random.hpp"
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
    // The byte length comes from the lead byte: below 0x80 is one byte, below 0xE0 two, below 0xF0
    // three, and anything else four. A sequence that would run past the end gives the lead byte
    // alone with length 1, so no read goes outside the text.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size()) {
        return {lead, 1};
    }
    // The mask keeps the lead byte's payload bits, and each continuation byte adds six more. For
    // example, 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return {code, length};
}

bool separates_tokens(char32_t c) {
    // Parentheses count as separators so that "{guid}(Balanced)" still yields the GUID as a token
    // of its own.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == U'(' || c == U')';
}

bool looks_like_guid(std::string_view token) {
    // This checks only the shape, length 36 with four hyphens, so find_guid may return text that
    // is not hex; is_scheme_guid is the strict test.
    return token.size() == 36 && std::ranges::count(token, '-') == 4;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower_hex_digit(char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view copy_name_prefix = "Velkora Desempenho Maximo, anterior ";

// The scheme a line of powercfg's names: its first GUID-like token, and the name in the parentheses
// after it (the last closing one: "(Nome) *" marks the active scheme in /list).
std::optional<Scheme> scheme_on_line(std::string_view line) {
    auto guid = find_guid(line);
    if (!guid) {
        return std::nullopt;
    }
    Scheme scheme{std::move(*guid), {}};
    // The rest of the line starts after the first occurrence of the GUID, so parentheses before it
    // are ignored. The name runs from the first '(' to the last ')', so "(Alto (x)) *" gives "Alto
    // (x)".
    const std::string_view rest = line.substr(line.find(scheme.guid) + scheme.guid.size());
    const std::size_t open = rest.find('(');
    const std::size_t close = rest.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        scheme.name = std::string(rest.substr(open + 1, close - open - 1));
    }
    return scheme;
}

} // namespace

bool same_guid(std::string_view a, std::string_view b) {
    // Only A–F are folded to lower case, so the match ignores the case of hex digits; strings of
    // different lengths never match.
    return std::ranges::equal(a, b, {}, lower_hex_digit, lower_hex_digit);
}

std::optional<std::string> find_guid(std::string_view text) {
    std::size_t token_start = 0;
    // The loop runs up to and including text.size(), so the last token is tested at the end of the
    // text. token_start then skips the separator's full byte length.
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

CommandResult<Scheme> active_scheme() {
    auto output = powercfg({"/getactivescheme"});
    if (!output) {
        return std::unexpected(output.error());
    }
    if (auto scheme = scheme_on_line(*output)) {
        return std::move(*scheme);
    }
    return command_error("Não foi possível ler o plano de energia atual");
}

CommandResult<std::vector<Scheme>> list_schemes() {
    auto output = powercfg({"/list"});
    if (!output) {
        return std::unexpected(output.error());
    }
    std::vector<Scheme> schemes;
    std::string_view text = *output;
    while (!text.empty()) {
        // The text is split on '\n' only. A '\r' before it is a separator (0x0D) and lies after
        // the closing parenthesis, so Windows line ends change neither the GUID nor the name.
        const std::size_t end = text.find('\n');
        if (auto scheme = scheme_on_line(text.substr(0, end))) {
            schemes.push_back(std::move(*scheme));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return schemes;
}

std::string copy_name(std::string_view previous) {
    return std::string(copy_name_prefix) + std::string(previous);
}

std::optional<std::string> copy_source(std::string_view name) {
    if (!name.starts_with(copy_name_prefix)) {
        return std::nullopt;
    }
    const std::string_view source = name.substr(copy_name_prefix.size());
    if (!is_scheme_guid(source)) {
        return std::nullopt;
    }
    return std::string(source);
}

CommandResult<std::string> new_scheme_guid() {
    auto digits = platform::random_hex_digits(32);
    if (!digits) {
        return command_error("Não foi possível escolher um identificador para o plano de energia: " +
                             digits.error().message());
    }
    std::string& guid = *digits;
    // Position 12 of the 32 digits becomes the version digit. Position 16's digit modulo 4 picks
    // one of 8, 9, a or b; for example, '5' has index 5, 5 % 4 = 1, which gives '9'.
    guid[12] = '4';                                                             // version 4
    guid[16] = "89ab"[std::string_view("0123456789abcdef").find(guid[16]) % 4]; // variant 1
    // Hyphens are inserted from the back, so the earlier positions do not shift. The result is
    // 8-4-4-4-12, 36 characters.
    for (const std::size_t hyphen : {20, 16, 12, 8}) {
        guid.insert(hyphen, 1, '-');
    }
    return std::move(guid);
}

bool make_copy(std::string_view guid, std::string_view previous) {
    if (!is_scheme_guid(guid)) {
        return false;
    }
    // What the name holds goes to powercfg again on a revert without the record.
    const std::string source(is_scheme_guid(previous) ? previous : balanced_scheme);
    auto output = powercfg({"-duplicatescheme", std::string(ultimate_performance_scheme), std::string(guid)});
    const std::optional<std::string> named = output ? find_guid(*output) : std::nullopt;
    if (!output || !named || !same_guid(*named, guid)) {
        // A powercfg that took no destination made a copy of its own choosing, which no record names.
        if (named && !same_guid(*named, guid)) {
            delete_scheme(*named);
        }
        delete_scheme(guid);
        return false;
    }
    // Without its name the copy is still the record's; only a revert without the record needs it.
    (void)powercfg({"-changename", std::string(guid), copy_name(source),
                    "Copia do Desempenho Maximo feita pelo Velkora, que a apaga ao reverter o ajuste. Plano "
                    "anterior: " +
                        source});
    // True means the copy exists under `guid`, even when the rename above failed.
    return true;
}

bool is_scheme_guid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Hyphens must sit at 8, 13, 18 and 23, with hex digits of either case everywhere else.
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
    // A refused GUID and a failed /delete both end silently; callers see no result either way.
    if (!is_scheme_guid(guid) || is_windows_scheme(guid)) {
        return;
    }
    (void)powercfg({"/delete", std::string(guid)});
}

} // namespace velkora::tweaks
