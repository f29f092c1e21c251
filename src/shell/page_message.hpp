#pragma once

// One message the page posts, as the bootstrap writes it: {"key":"…","id":…,"cmd":…} with "args" (JSON)
// or "bytes" (Base64 of a byte array) after them. The key comes first so that it is checked before
// anything else of a message is read: whoever can post without it cannot make the shell parse a thing.

#include "app/command_call.hpp"
#include "shell/request_key.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::shell {

// Far above the largest message the page sends (a start-up entry's id, which embeds a registry value
// name of at most 16,383 UTF-16 units, stays under 100 KiB even with every unit escaped).
inline constexpr std::size_t page_message_limit = 4 * 1024 * 1024;
// What the parse of one message may build, far above what any command takes (a few members, a list of
// cleanup ids): a message within the size bound that holds more is refused before it costs more.
inline constexpr std::size_t page_message_values = 10'000;
inline constexpr std::size_t page_message_members = 1'000;

struct PageMessage {
    std::uint64_t id = 0;
    std::string cmd;
    app::CallArgs args;
};

enum class MessageRefusal {
    too_large, // over page_message_limit: not looked at
    no_key,    // does not begin with this run's key: not parsed
    malformed, // has the key but is not a message
    too_many,  // has the key but holds more values, or an object more members, than the bounds above
};

// What a call past the bounds is rejected with.
inline constexpr std::string_view call_too_large_text =
    "A chamada foi recusada: a mensagem passa do limite de 4 MiB.";
inline constexpr std::string_view call_too_many_values_text =
    "A chamada foi recusada: os argumentos passam de 10.000 valores ou de 1.000 membros em um objeto.";

// The message in `text`; a refused one is never passed on.
std::expected<PageMessage, MessageRefusal> read_page_message(std::string_view text, const RequestKey& key);

// The id of a message with this run's key, read from the form the bootstrap writes ({"key":"…","id":7,
// "cmd":…) and nothing after it: a call refused as too large or too many is answered by it, without its
// text being looked at further. None for any other form.
std::optional<std::uint64_t> keyed_call_id(std::string_view text, const RequestKey& key);

} // namespace velkora::shell
