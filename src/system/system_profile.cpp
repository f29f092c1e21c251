/*
 * Gathers the home screen's machine profile from several sources. Processor facts and memory come
 * from the platform layer, the Windows name from the CurrentVersion key in HKLM, graphics adapters
 * from a PowerShell query, and admin rights from a test open of HKLM\SOFTWARE for writing.
 * read_system_info calls each reader once, and each falls back to an empty or default value
 * instead of failing. The conversions at the end of the file take plain values and touch no system
 * state.
 */
#include "system/system_profile.hpp"

#include "base/utf.hpp"
#include "platform/registry.hpp"
#include "platform/system_facts.hpp"
#include "system/runner.hpp"
#include "system/white_space.hpp"

#include <cmath>

namespace velkora::system {
namespace {

constexpr std::u16string_view current_version_key = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view gpu_query = "(Get-CimInstance Win32_VideoController).Name";

// A value read as UTF-16 text whatever its type, trailing NULs dropped; nullopt when unreadable.
std::optional<std::string> read_machine_text(std::u16string_view value_name) {
    const auto key =
        platform::reg_open(platform::RegRoot::LocalMachine, current_version_key, platform::reg_access::read);
    if (!key) {
        return std::nullopt;
    }
    const auto value = platform::reg_query(*key, value_name, 2048);
    if (!value) {
        return std::nullopt;
    }
    std::u16string text = utf16le_from_bytes(value->bytes);
    // Stored strings often end in NULs; without stripping them, "22631" followed by a NUL would
    // fail parse_build_number and read as 0.
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return utf16_to_utf8_lossy(text);
}

std::string read_os_name() {
    // An unreadable build becomes "" and so 0, which is below 22000 and leaves the product name as
    // stored.
    const std::uint32_t build = parse_build_number(read_machine_text(u"CurrentBuildNumber").value_or(""));
    return long_os_name(read_machine_text(u"ProductName"), build);
}

std::vector<std::string> read_gpus() {
    const auto output = run_powershell(gpu_query);
    // A failed query yields no adapters rather than an error.
    return output ? gpu_name_lines(*output) : std::vector<std::string>();
}

// Only whether the open succeeds matters; the key closes again at once.
bool can_write_machine_settings() {
    return platform::reg_open(platform::RegRoot::LocalMachine, u"SOFTWARE", platform::reg_access::write)
        .has_value();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so the replacement is never rescanned; replacing
    // "a" with "aa" in "aa" gives "aaaa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

Json to_json(const SystemInfo& info) {
    Json reply = Json::object();
    reply["cpu"] = info.cpu;
    reply["cores"] = info.cores;
    reply["ramGb"] = info.ram_gb;
    reply["os"] = info.os;
    reply["gpus"] = info.gpus;
    reply["hostname"] = info.hostname;
    reply["isAdmin"] = info.is_admin;
    return reply;
}

SystemInfo read_system_info() {
    SystemInfo info;
    const std::uint32_t processors = platform::logical_processor_count();
    const std::uint64_t memory = platform::total_physical_memory();
    // When no processor count is reported, the brand string is not read at all and cpu stays
    // empty.
    info.cpu = processors == 0 ? std::string() : trim_white_space(platform::processor_brand());
    info.cores = processors;
    info.gpus = read_gpus();
    info.is_admin = can_write_machine_settings();
    info.os = read_os_name();
    info.hostname = platform::dns_host_name().value_or("");
    info.ram_gb = ram_gb(memory);
    return info;
}

double ram_gb(std::uint64_t bytes) {
    constexpr double per_gib = 0x1p-30;
    // Example: 8,500,000,000 bytes is 7.9162 GiB; times 10 that is 79.16, which rounds to 79,
    // giving 7.9.
    return std::round(static_cast<double>(bytes) * per_gib * 10.0) / 10.0;
}

std::uint32_t parse_build_number(std::string_view text) {
    // A lone "+" leaves empty text and so returns 0, just like "".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return 0;
    }
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps the uint64 from overflowing, since before the check it
        // can reach at most 42949672959.
        if (number > 0xFFFFFFFFu) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(number);
}

std::string long_os_name(const std::optional<std::string>& product_name, std::uint32_t build) {
    if (!product_name) {
        return "Windows";
    }
    // Build 19045 with "Windows 10 Pro" keeps that name, while build 22631 turns it into "Windows
    // 11 Pro".
    if (build < 22000) {
        return *product_name;
    }
    return replace_all(*product_name, "Windows 10 ", "Windows 11 ");
}

std::vector<std::string> gpu_name_lines(std::string_view output) {
    std::vector<std::string> names;
    while (!output.empty()) {
        const std::size_t feed = output.find('\n');
        std::string_view line = output.substr(0, feed);
        // Only a CR directly before a line feed is dropped here; a CR ending the last,
        // unterminated line is removed by trim_white_space, since 0x0D is white space.
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (std::string name = trim_white_space(line); !name.empty()) {
            names.push_back(std::move(name));
        }
        output = feed == std::string_view::npos ? std::string_view() : output.substr(feed + 1);
    }
    return names;
}

} // namespace velkora::system
