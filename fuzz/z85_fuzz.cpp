// Any bytes given to the request key's Z85 encoder: five alphabet digits for every four bytes,
// which the published Z85 decoding turns back into the same bytes.
#include "clang_expected.hpp"

// One translation unit with the code under test, so that the header above comes first everywhere.
#include "platform/os_error.cpp"
#include "platform/posix/errno_map.cpp"
#include "platform/posix/os_error_posix.cpp"
#include "platform/posix/random_posix.cpp"
#include "shell/request_key.cpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Z85 decoding as published: each five digits are a base-85 number, most significant first,
// written out as four big-endian bytes.
std::vector<std::uint8_t> z85_decode(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 5 <= text.size(); at += 5) {
        std::uint64_t group = 0;
        for (std::size_t digit = 0; digit < 5; ++digit) {
            const auto value = velkora::shell::z85_alphabet.find(text[at + digit]);
            check(value != std::string_view::npos);
            group = group * 85 + value;
        }
        check(group <= 0xFFFFFFFFu);
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(group >> shift));
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only whole groups of four are encoded; a trailing part of a group is left out.
    const std::string text = velkora::shell::z85_encode({data, size});
    const std::size_t whole = size / 4 * 4;
    check(text.size() == whole / 4 * 5);
    check(z85_decode(text) == std::vector<std::uint8_t>(data, data + whole));
    return 0;
}
