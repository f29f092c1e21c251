#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::updater {

// A semantic version (MAJOR.MINOR.PATCH, an optional pre-release and build part) ordered by
// precedence: the build part is kept but never compared.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::string build;

    // The strict form only: no leading "v", no leading zeros, no missing parts.
    static std::optional<SemVer> parse(std::string_view text);

    friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

} // namespace velkora::updater
