#pragma once

#include "tweaks/backup.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkora::tweaks {

// The whole file by the strict reading rules; nullopt when any rule refuses it. Never throws.
std::optional<BackupMap> parse_backup_text(std::string_view bytes);

// The file's text: two blanks per level, "{}"/"[]" when empty, no line feed at the end.
std::string backup_text(const BackupMap& map);

} // namespace velkora::tweaks
