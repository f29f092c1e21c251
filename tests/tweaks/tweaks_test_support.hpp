/*
 * Builds the path to a named golden file inside the build-configured golden folder.
 */
#pragma once

#include "scratch_files.hpp"

#include <filesystem>
#include <string_view>

namespace velkora::tweaks::testing {

inline std::filesystem::path golden_path(std::string_view name) {
    return std::filesystem::path(VELKORA_TWEAKS_GOLDEN_DIR) / name;
}

} // namespace velkora::tweaks::testing
