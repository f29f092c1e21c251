#pragma once

// Where a downloaded update waits, and how its installer is started. Linux build: a folder of
// the user's own (0700, not a link), the package made executable and run. Windows build: the
// user's temporary folder, the installer started with its mode's arguments.

#include "platform/os_error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velkora::platform {

// Linux: $XDG_CACHE_HOME (else ~/.cache) + "/velkora/updates". Windows: the temporary folder +
// "velkora-updates".
OsResult<std::filesystem::path> default_update_folder();

// Creates the folder when missing (closed to others), then refuses it unless it is a real folder,
// not a link; on Linux also unless this user owns it and nobody else may enter it.
OsResult<void> prepare_private_folder(const std::filesystem::path& folder);

// A new file written once, from the first byte to the last.
class PackageFile {
  public:
    // Fails when `path` exists already (a link included); readable and writable by the user only.
    static OsResult<PackageFile> create(const std::filesystem::path& path);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile();

    OsResult<void> write(std::span<const std::uint8_t> bytes);
    OsResult<void> close(); // flushes to the disk

  private:
    explicit PackageFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_; // a file descriptor or a HANDLE
};

// Linux: mode 0700. Windows: nothing to do.
OsResult<void> make_executable(const std::filesystem::path& path);

// Starts the program with these arguments and does not wait for it: it outlives this process.
OsResult<void> start_installer(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments);

} // namespace velkora::platform
