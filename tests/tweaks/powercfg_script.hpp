#pragma once

// What the tests of the power plan tell the powercfg helper and read back from it.

#include "helpers/test_support.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velkora::tweaks::testing {

// powercfg's answer naming one scheme, as /getactivescheme and -duplicatescheme print it.
inline velkora::testing::Answer scheme_line(std::string_view guid) {
    return velkora::testing::Answer{"Power Scheme GUID: " + std::string(guid) + "  (Esquema)\r\n", "", 0};
}

// Each call the helper recorded, its arguments joined by single spaces.
inline std::vector<std::string> calls_of(const velkora::testing::HelperScript& script) {
    std::vector<std::string> joined;
    for (const auto& call : script.calls()) {
        std::string line;
        for (const std::string& arg : call.args) {
            line += (line.empty() ? "" : " ") + arg;
        }
        joined.push_back(line);
    }
    return joined;
}

} // namespace velkora::tweaks::testing
