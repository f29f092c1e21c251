#pragma once

// The Run keys that list the programs Windows starts at sign-in, and where Explorer keeps their
// on/off switches.

#include "platform/registry.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velkora::startup {

struct RunSource {
    platform::RegRoot hive;
    std::u16string path;  // the Run key below the root
    std::string approved; // the StartupApproved subkey holding this key's switches: "Run" or "Run32"
    std::string scope;    // the label of this key's entries
};

// The sources in order and the key below each root that holds the StartupApproved subkeys. The
// program always uses `windows_startup_places`; tests move them into a scratch key.
struct StartupPlaces {
    std::vector<RunSource> sources;
    std::u16string approved_parent;
};

StartupPlaces windows_startup_places();

// "hkcu" or "hklm", as entry ids write the root.
std::string_view hive_tag(platform::RegRoot hive);

// The StartupApproved key of one of the two names, below `places.approved_parent`.
std::u16string approved_key_path(const StartupPlaces& places, std::string_view approved);

} // namespace velkora::startup
