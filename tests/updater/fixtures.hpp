#pragma once

// The signed fixtures made by sign_fixtures.sh before the tests run, and per-test scratch folders.

#include "helpers/base64_text.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::testing {

// The build folder's paths as this build sees them (Wine maps the Linux root to drive Z:).
inline std::filesystem::path build_path(std::string_view unix_path) {
#ifdef _WIN32
    std::string path = "Z:" + std::string(unix_path);
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return std::filesystem::path(path);
#else
    return std::filesystem::path(unix_path);
#endif
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fixture(std::string_view name) {
    return read_file(build_path(VELKORA_TEST_FIXTURES) / std::string(name));
}

// Fixed for each test, so that a death test's re-run child finds the same folder as its parent.
inline std::filesystem::path fresh_scratch(std::string_view name) {
    const std::filesystem::path folder = build_path(VELKORA_TEST_SCRATCH) / std::string(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace velkora::testing
