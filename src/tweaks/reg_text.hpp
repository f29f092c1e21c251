#pragma once

// How the tweaks speak to the registry seam: roots, names and the one rule for reading a value as text.

#include "platform/registry.hpp"
#include "tweaks/hive.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::tweaks {

platform::RegRoot hive_root(Hive hive);

// A key path or value name as the seam takes it (UTF-16).
std::u16string registry_name(std::string_view utf8);

// Registry string data as UTF-16 units (unpaired surrogates kept for the caller's decoding) with every
// NUL at the end removed.
std::u16string string_data_without_trailing_nuls(const std::vector<std::uint8_t>& bytes);

// REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ (NULs inside become line feeds) as UTF-8, with
// unpaired surrogates replaced; nullopt for a missing value, a failed query or any other type.
std::optional<std::string> read_reg_text(const platform::RegKey& key, std::u16string_view name);

} // namespace velkora::tweaks
