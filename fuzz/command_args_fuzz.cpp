// Any call arguments for any of the eleven commands, read by key as the command task reads them
// before its body runs: every read ends in a value or in the argument error of the first key
// that failed, and that error travels to the page as a JSON string that reads back unchanged.
// Only the reading is fuzzed: the bodies change the machine.
#include "clang_expected.hpp"

// One translation unit with the code under test, so that the header above comes first everywhere.
#include "app/command_args.cpp"
#include "base/json_text.cpp"
#include "base/json_parse.cpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace {

using namespace velkora;
using namespace velkora::app;

struct Key {
    std::string_view name;
    // Reads the key; the error, if any.
    std::function<std::optional<std::string>(const CallArgs&, std::string_view, std::string_view)> read;
};

template <class Reader> Key key(std::string_view name, Reader reader) {
    return Key{name, [reader](const CallArgs& args, std::string_view cmd, std::string_view k) {
                   auto value = reader(args, cmd, k);
                   return value ? std::nullopt : std::optional<std::string>(value.error());
               }};
}

struct Command {
    std::string_view name;
    std::vector<Key> keys; // in reading order
};

const std::array<Command, 11>& commands() {
    static const std::array<Command, 11> table{{
        {"get_system_info", {}},
        {"create_restore_point", {}},
        {"list_tweaks", {}},
        {"apply_tweak", {key("id", read_text)}},
        {"revert_tweak", {key("id", read_text)}},
        {"apply_level", {key("level", read_level)}},
        {"revert_all", {}},
        {"scan_cleanup", {}},
        {"run_cleanup", {key("ids", read_texts)}},
        {"list_startup", {}},
        {"set_startup", {key("id", read_text), key("enabled", read_bool)}},
    }};
    return table;
}

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

// The first byte picks the command; the rest is the argument text the page sent, or raw bytes
// when it is not JSON (a byte array travels so).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Command& command = commands()[data[0] % commands().size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CallArgs args;
    if (auto json = parse_json(text)) {
        args = std::move(*json);
    } else {
        args = std::vector<std::uint8_t>(data + 1, data + size);
    }
    for (const Key& k : command.keys) {
        const auto error = k.read(args, command.name, k.name);
        if (!error) {
            continue;
        }
        const std::string prefix =
            "invalid args `" + std::string(k.name) + "` for command `" + std::string(command.name) + "`: ";
        check(error->starts_with(prefix) && error->size() > prefix.size());
        const auto sent = parse_json(reject_with_text(*error).json);
        check(sent && sent->is_string() && sent->get<std::string>() == *error);
        break; // the first failing key ends the task
    }
    return 0;
}
