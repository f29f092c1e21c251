#pragma once

// The machine's profile for the home screen: every part read afresh, each with its fallback.

#include "base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::system {

struct SystemInfo {
    std::string cpu;
    std::uint32_t cores = 0;
    double ram_gb = 0.0;
    std::string os;
    std::vector<std::string> gpus;
    std::string hostname;
    bool is_admin = false;
};

// The reply object, keys in the page's order.
Json to_json(const SystemInfo& info);

// Reads everything; never fails.
SystemInfo read_system_info();

// Bytes as GiB rounded to one decimal, halves away from zero.
double ram_gb(std::uint64_t bytes);

// An optional "+" then decimal digits and nothing else, at most 4294967295; anything else is 0.
std::uint32_t parse_build_number(std::string_view text);

// The product name as shown: from build 22000 on, "Windows 10 " reads "Windows 11 ".
std::string long_os_name(const std::optional<std::string>& product_name, std::uint32_t build);

// The adapter names in PowerShell's output: one per line, trimmed, empty lines skipped.
std::vector<std::string> gpu_name_lines(std::string_view output);

} // namespace velkora::system
