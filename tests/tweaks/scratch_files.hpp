#pragma once

// A scratch folder per test, and environment variables set for the length of a test.

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <cstdlib>
#endif

namespace velkora::tweaks::testing {

using NativeText = std::filesystem::path::string_type;

#ifdef _WIN32
inline std::optional<NativeText> get_env(const NativeText& name) {
    std::wstring buffer(32767, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}
inline void set_env(const NativeText& name, const std::optional<NativeText>& value) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}
#define VELKORA_NATIVE(text) L##text
#else
inline std::optional<NativeText> get_env(const NativeText& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<NativeText>(value);
}
inline void set_env(const NativeText& name, const std::optional<NativeText>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}
#define VELKORA_NATIVE(text) text
#endif

// Sets (or unsets) one variable and puts the old value back at the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(NativeText name, const std::optional<NativeText>& value)
        : name_(std::move(name)), old_(get_env(name_)) {
        set_env(name_, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set_env(name_, old_); }

  private:
    NativeText name_;
    std::optional<NativeText> old_;
};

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
    BackupSandbox() : appdata_(VELKORA_NATIVE("APPDATA"), folder_.path().native()) {}
    std::filesystem::path folder() const { return folder_.path() / "Velkora"; }
    std::filesystem::path file() const { return folder() / "backup.json"; }
    std::optional<std::string> file_bytes() const { return read_file(file()); }
    void write(std::string_view bytes) const { write_file(file(), bytes); }

  private:
    ScratchFolder folder_;
    ScopedEnv appdata_;
};

} // namespace velkora::tweaks::testing
