#pragma once

// The request key of this run: 16 random bytes written as 20 characters of Z85. Every call from the
// page must carry it; it lives in memory only and goes nowhere but into the page's bootstrap script.

#include "platform/os_error.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkora::shell {

inline constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 text of the bytes, whose count must be a multiple of 4: each big-endian 32-bit group
// becomes five digits, most significant first.
std::string z85_encode(std::span<const std::uint8_t> bytes);

class RequestKey {
  public:
    // A new key from the operating system's random source.
    static platform::OsResult<RequestKey> generate();

    const std::string& text() const { return text_; }

    // Compares in time that depends only on the lengths, never on where the texts differ.
    bool matches(std::string_view candidate) const;

  private:
    explicit RequestKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

} // namespace velkora::shell
