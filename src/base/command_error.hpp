#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velkora {

// The one failure reply of every command: a text shown to the user as it stands.
struct CommandError {
    std::string text;

    explicit CommandError(std::string message) : text(std::move(message)) {}
    friend bool operator==(const CommandError&, const CommandError&) = default;
};

template <class T> using CommandResult = std::expected<T, CommandError>;

inline std::unexpected<CommandError> command_error(std::string text) {
    return std::unexpected(CommandError(std::move(text)));
}

} // namespace velkora
