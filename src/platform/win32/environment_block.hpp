#pragma once

#include "platform/child_environment.hpp"

#include <string>

namespace velkora::platform::win32 {

// A child's environment as CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT: each entry
// ended by a NUL, then one NUL more.
inline std::wstring environment_block(const ChildEnvironment& environment) {
    std::wstring block;
    for (const std::wstring& entry : environment.entries()) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

} // namespace velkora::platform::win32
