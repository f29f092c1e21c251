#pragma once

// A scratch folder per test, files read and written whole, and APPDATA pointed into a scratch folder.

#include "helpers/test_support.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#endif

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

#ifdef _WIN32
// The user's Roaming AppData known folder pointed elsewhere for the object's life, as the shell's own
// "User Shell Folders" value does (the tweaks tests run alone, so no other program of the prefix sees it).
class RoamingAppDataRedirect {
  public:
    explicit RoamingAppDataRedirect(const std::filesystem::path& folder) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = 0;
        if (RegQueryValueExW(key_, L"AppData", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            had_ = RegQueryValueExW(key_, L"AppData", nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS;
        }
        const std::wstring value = folder.native();
        RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    RoamingAppDataRedirect(const RoamingAppDataRedirect&) = delete;
    RoamingAppDataRedirect& operator=(const RoamingAppDataRedirect&) = delete;
    ~RoamingAppDataRedirect() {
        if (key_ == nullptr) {
            return;
        }
        if (had_) {
            RegSetValueExW(key_, L"AppData", 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            RegDeleteValueW(key_, L"AppData");
        }
        RegCloseKey(key_);
    }

  private:
    static constexpr const wchar_t* key_path =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key_ = nullptr;
    DWORD type_ = REG_EXPAND_SZ;
    bool had_ = false;
    std::vector<BYTE> old_;
};
#endif

// APPDATA (and on Windows the Roaming AppData known folder, which wins over it) pointed at a scratch
// folder: the backup file lies in <scratch>/Velkora/backup.json.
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
#ifdef _WIN32
    RoamingAppDataRedirect known_folder_{folder_.path()};
#endif
};

} // namespace velkora::tweaks::testing
