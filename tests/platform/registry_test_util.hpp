#pragma once

#include "platform/registry.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkora::platform::testing {

using Bytes = std::vector<std::uint8_t>;

// UTF-16LE bytes of a text, with `nuls` terminating NUL units.
inline Bytes utf16le(std::u16string_view text, int nuls = 1) {
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), static_cast<std::size_t>(nuls) * 2, 0);
    return bytes;
}

inline RegKey open_or_fail(RegRoot root, std::u16string_view path,
                           std::uint32_t access = reg_access::all_access) {
    auto key = reg_create(root, path, access);
    if (!key) {
        ADD_FAILURE() << "cannot create the test key: " << key.error().message();
        std::abort();
    }
    return std::move(*key);
}

} // namespace velkora::platform::testing
