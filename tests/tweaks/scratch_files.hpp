#pragma once

// A scratch folder per test, files read and written whole, and APPDATA pointed into a scratch folder.

#include "helpers/test_support.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace velkora::tweaks::testing {

using velkora::testing::NativeText;
using velkora::testing::ScopedNativeEnvironment;

// A new empty folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const auto base = std::filesystem::temp_directory_path();
        do {
            path_ = base / ("velkora-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// APPDATA pointed at a scratch folder: the backup file lies in <scratch>/Velkora/backup.json.
class BackupSandbox {
  public:
    BackupSandbox() : appdata_(VELKORA_NATIVE_TEXT("APPDATA"), folder_.path().native()) {}
    std::filesystem::path folder() const { return folder_.path() / "Velkora"; }
    std::filesystem::path file() const { return folder() / "backup.json"; }
    std::optional<std::string> file_bytes() const { return read_file(file()); }
    void write(std::string_view bytes) const { write_file(file(), bytes); }

  private:
    ScratchFolder folder_;
    ScopedNativeEnvironment appdata_;
};

} // namespace velkora::tweaks::testing
