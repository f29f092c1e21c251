#pragma once

// How the registry tells names apart, for code that must decide whether two texts name the same key or
// value before it opens anything.

#include <string_view>

namespace velkora::platform {

// True when the registry takes the two for the same name: compared unit by unit without regard to case,
// by the system's own upper-case table (Windows) or the simulated registry's case folding (Linux). A key
// path is compared as one text, backslashes included, so two spellings of a path that differ in more
// than case (a doubled or trailing backslash) never count as the same.
bool same_registry_name(std::u16string_view a, std::u16string_view b);

} // namespace velkora::platform
