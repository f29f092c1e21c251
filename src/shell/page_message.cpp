/*
 * Reads one posted page message in stages of rising cost: a size bound, a constant-time check of
 * the leading key, a bounded JSON parse, then a shape check into a PageMessage. A parse refused as
 * invalid is retried once with lone surrogate escapes replaced, because the page's JSON.stringify
 * can write them. keyed_call_id reads only the key and the id from the fixed prefix the bootstrap
 * writes, so a call refused before parsing can still be answered by its id.
 */
#include "shell/page_message.hpp"

#include "base/base64.hpp"
#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace velkora::shell {
namespace {

// The UTF-16 unit of the four hexadecimal digits at `at`, if there are four.
std::optional<char16_t> hex_unit(std::string_view text, std::size_t at) {
    // Four digits must follow `at`; a short escape at the end of the text gives none.
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (const char digit : text.substr(at, 4)) {
        const int value = digit >= '0' && digit <= '9'   ? digit - '0'
                          : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                          : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                         : -1;
        if (value < 0) {
            return std::nullopt;
        }
        // The digits build the unit high digit first: "00e9" gives ((0·16+0)·16+14)·16+9 = 0xE9.
        unit = unit * 16 + static_cast<unsigned>(value);
    }
    return static_cast<char16_t>(unit);
}

// JSON.stringify writes a lone surrogate of a page string as its escape, which the JSON library refuses:
// each such escape becomes that of U+FFFD, as any decoding of the page's text would make it. Pairs and
// everything else stay as they are.
std::string with_lone_surrogates_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only unescaped quotes flip this, because every escape below is copied and skipped as a
    // whole.
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            in_string = !in_string;
        } else if (in_string && c == '\\' && at + 1 < text.size()) {
            const auto unit = text[at + 1] == 'u' ? hex_unit(text, at + 2) : std::nullopt;
            if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
                out.append(text.substr(at, 2)); // the escaped character is never a string's end
                ++at;
                continue;
            }
            const auto low =
                *unit < 0xDC00 && text.substr(at + 6, 2) == "\\u" ? hex_unit(text, at + 8) : std::nullopt;
            // A valid pair is kept as its 12 characters, two six-character escapes; the loop's own
            // ++at completes the step past them.
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                out.append(text.substr(at, 12));
                at += 11;
            } else {
                out.append("\\ufffd");
                at += 5;
            }
            continue;
        }
        out += c;
    }
    return out;
}

// Whether `text` begins with {"key":"<this run's key>", the key compared in constant time. The key's
// alphabet holds no character that JSON escapes, so the bootstrap's text has exactly this form.
bool leads_with_key(std::string_view text, const RequestKey& key) {
    constexpr std::string_view opening = R"({"key":")";
    const std::size_t length = key.text().size();
    // The text must hold the opening, the whole key and the closing quote and comma; a shorter
    // text cannot match, which also keeps the substr calls below in range.
    if (text.size() < opening.size() + length + 2 || !text.starts_with(opening)) {
        return false;
    }
    const std::string_view rest = text.substr(opening.size() + length);
    // key.matches does the constant-time comparison of the key's own characters; the
    // quote-and-comma check covers only what follows the key.
    return key.matches(text.substr(opening.size(), length)) && rest.starts_with(R"(",)");
}

std::optional<PageMessage> message_of(Json& message) {
    // A non-object, a missing or non-unsigned id, or a non-string cmd makes the message malformed.
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    const auto cmd = message.find("cmd");
    if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string()) {
        return std::nullopt;
    }
    // args defaults to an empty object, so a message with neither args nor bytes carries {}.
    PageMessage read{id->get<std::uint64_t>(), cmd->get<std::string>(), Json::object()};
    // When both members are present, bytes wins and args is ignored; a bytes value that is not a
    // string or does not decode as Base64 refuses the whole message.
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
        auto decoded =
            bytes->is_string() ? decode_base64(bytes->get_ref<const std::string&>()) : std::nullopt;
        if (!decoded) {
            return std::nullopt;
        }
        read.args = std::move(*decoded);
    } else if (const auto args = message.find("args"); args != message.end()) {
        read.args = std::move(*args);
    }
    return read;
}

} // namespace

std::expected<PageMessage, MessageRefusal> read_page_message(std::string_view text, const RequestKey& key) {
    // The size check comes before any reading, so an oversized text costs no more than its length.
    if (text.size() > page_message_limit) {
        return std::unexpected(MessageRefusal::too_large);
    }
    if (!leads_with_key(text, key)) {
        return std::unexpected(MessageRefusal::no_key);
    }
    constexpr JsonBounds bounds{json_max_depth, page_message_values, page_message_members};
    auto parsed = parse_json_within(text, bounds);
    // Only an invalid-JSON refusal is retried; a bound refusal from the first parse is kept.
    if (!parsed && parsed.error() == JsonRefusal::invalid) {
        parsed = parse_json_within(with_lone_surrogates_replaced(text), bounds);
    }
    // A bound refusal from either parse becomes too_many; any other failed parse ends as malformed
    // below.
    if (!parsed &&
        (parsed.error() == JsonRefusal::too_many_values || parsed.error() == JsonRefusal::too_many_members)) {
        return std::unexpected(MessageRefusal::too_many);
    }
    auto message = parsed ? message_of(*parsed) : std::nullopt;
    if (!message) {
        return std::unexpected(MessageRefusal::malformed);
    }
    return std::move(*message);
}

std::optional<std::uint64_t> keyed_call_id(std::string_view text, const RequestKey& key) {
    if (!leads_with_key(text, key)) {
        return std::nullopt;
    }
    constexpr std::string_view opening = R"({"key":")";
    // Skips the opening, the key and the closing quote and comma, all of which leads_with_key has
    // already checked.
    std::string_view rest = text.substr(opening.size() + key.text().size() + 2);
    constexpr std::string_view id_member = R"("id":)";
    if (!rest.starts_with(id_member)) {
        return std::nullopt;
    }
    rest.remove_prefix(id_member.size());
    std::uint64_t id = 0;
    // At most 21 characters are read: enough for the 20 digits of the largest 64-bit value and one
    // more, so a longer number is caught as out of range.
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 21), id);
    // Refuses an overflow, no digits (as for "-1", since the parse is unsigned), a leading zero
    // such as "07", and anything but ,"cmd": right after the number.
    if (error != std::errc() || end == rest.data() || (rest[0] == '0' && end - rest.data() > 1) ||
        !std::string_view(end, rest.data() + rest.size()).starts_with(R"(,"cmd":)")) {
        return std::nullopt;
    }
    return id;
}

} // namespace velkora::shell
