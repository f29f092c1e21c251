/*
 * Parses strict semantic version text into a SemVer and orders two versions by precedence. parse
 * first takes off the build part after the first '+', then the pre-release part after the first
 * '-', and splits what is left into exactly three numeric fields. The helpers in the anonymous
 * namespace check digits, identifier characters and leading zeros. Comparison looks at major,
 * minor and patch first, then at the pre-release identifiers one by one, and never reads the build
 * part.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace velkora::updater {
namespace {

// Empty text counts as not numeric, so no caller needs a separate size check.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// Rejects leading zeros such as "01" but keeps a lone "0". from_chars reports out of range past
// 2^64-1, so "18446744073709551616" gives nullopt rather than a wrapped value.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        // A substr length of npos takes the rest of the text. Empty, leading, trailing or doubled
        // dots yield empty parts, e.g. "1..2" gives {"1", "", "2"}, which the callers then reject.
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones.
std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        if (a.size() != b.size()) {
            return a.size() <=> b.size(); // no leading zeros, so the longer is larger
        }
        // At equal length, lexical order equals numeric order, e.g. "12" < "19".
        return a <=> b;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    // Both identifiers are alphanumeric, so they compare byte by byte in ASCII order: '-' sorts
    // before digits, and "Z" sorts before "a".
    return a <=> b;
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    // The build part is taken off first because it may itself hold '-', as in "1.0.0+build-7".
    // That dash must not be read as the pre-release separator.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        // A bare trailing '+' splits into one empty part, which fails is_identifier.
        if (!std::ranges::all_of(split_dots(version.build), is_identifier)) {
            return std::nullopt;
        }
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (const std::string_view part : split_dots(text.substr(dash + 1))) {
            // A numeric pre-release identifier may not have leading zeros or overflow: "01" fails,
            // while "0a" passes as alphanumeric.
            if (!is_identifier(part) || (is_digits(part) && !parse_number(part))) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const std::vector<std::string_view> core = split_dots(text);
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    // Only the shared prefix of identifiers is compared. If both lists are empty, the loop does
    // nothing and the sizes below compare equal.
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) {
            return order;
        }
    }
    // When all shared identifiers tie, the longer list ranks higher: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace velkora::updater
