#pragma once

// Reading a command's arguments by key; a failure is the argument error the page is rejected with.

#include "app/command_call.hpp"
#include "tweaks/level.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::app {

using ArgResult = std::expected<void, std::string>;
template <class T> using Arg = std::expected<T, std::string>;

Arg<std::string> read_text(const CallArgs& args, std::string_view cmd, std::string_view key);
Arg<bool> read_bool(const CallArgs& args, std::string_view cmd, std::string_view key);
Arg<std::vector<std::string>> read_texts(const CallArgs& args, std::string_view cmd, std::string_view key);
Arg<tweaks::Level> read_level(const CallArgs& args, std::string_view cmd, std::string_view key);

// The JSON reader's description of a value of the wrong type: "invalid type: integer `5`, expected a string".
std::string type_mismatch(const Json& found, std::string_view expected);

} // namespace velkora::app
