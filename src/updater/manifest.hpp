#pragma once

#include "base/json.hpp"
#include "updater/semver.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkora::updater {

// Where this build's package is and how it is signed.
struct PlatformEntry {
    std::string url;
    std::string signature; // Base64 of the package's .minisig file
};

// The update manifest: {"version", "notes", "pub_date", "platforms": {name: {"url", "signature"}}}.
struct Manifest {
    std::string version_text; // as the manifest spells it
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<PlatformEntry> entry; // none when the manifest offers nothing for this platform
    std::string entry_key;              // the name of the entry taken
    Json raw;
};

// A real manifest is a few kilobytes and nests three levels deep (the object, "platforms", an
// entry); these bounds keep a hostile server from filling the memory or, through a deep value that
// the page's reply would write out recursively, the stack.
inline constexpr std::size_t manifest_max_bytes = 1024 * 1024;
inline constexpr int manifest_max_depth = 16;

// What is wrong with a manifest over manifest_max_bytes, in the words of parse_manifest's errors.
std::string manifest_too_large();

// Reads the manifest's text, taking the entry of the first of `platforms` that it holds: the
// others are not this build's business. The error is a short Portuguese description of what is
// wrong.
std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::span<const std::string> platforms);

} // namespace velkora::updater
