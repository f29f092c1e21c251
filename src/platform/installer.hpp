#pragma once

// Where a downloaded update waits, and how its installer is started. Linux build: a folder of
// the user's own (0700, not a link), the package made executable and run. Windows build: a folder
// only administrators may write (the installer runs elevated), the package held open against
// writing and deleting from its check until its installer has started from it.

#include "platform/os_error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velkora::platform {

// Linux: $XDG_CACHE_HOME (else ~/.cache) + "/velkora/updates". Windows: the ProgramData folder +
// "Velkora\updates".
OsResult<std::filesystem::path> default_update_folder();

// Creates the folder closed to others, then refuses it unless it is a real folder, not a link.
// Linux: also unless this user owns it and nobody else may enter it. Windows: the folder and its
// parent are made (or, when they exist, made again) Administrators' own, writable by Administrators
// and SYSTEM only.
OsResult<void> prepare_private_folder(const std::filesystem::path& folder);

// The finished package, open for reading only. Windows: nobody may write, rename or delete it
// while this is held (its share mode allows reading only).
class HeldPackage {
  public:
    HeldPackage(HeldPackage&& other) noexcept;
    HeldPackage& operator=(HeldPackage&&) = delete;
    ~HeldPackage();

    // The next bytes from the file, none at its end.
    OsResult<std::size_t> read(std::span<std::uint8_t> buffer);
    const std::filesystem::path& path() const { return path_; }

  private:
    friend class PackageFile;
    HeldPackage(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_; // a file descriptor or a HANDLE
};

// A new file written once, from the first byte to the last.
class PackageFile {
  public:
    // Fails when `path` exists already (a link included); readable and writable by the user only.
    static OsResult<PackageFile> create(const std::filesystem::path& path);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile();

    OsResult<void> write(std::span<const std::uint8_t> bytes);
    // Flushes the file to the disk, closes it and opens it again held for reading, refusing a file
    // that is not the one written.
    OsResult<HeldPackage> finish();

  private:
    PackageFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_; // a file descriptor or a HANDLE
};

// Linux: mode 0700. Windows: nothing to do.
OsResult<void> make_executable(const std::filesystem::path& path);

// Starts the held package with these arguments and does not wait for it: it outlives this process.
OsResult<void> start_installer(const HeldPackage& package, const std::vector<std::string>& arguments);

} // namespace velkora::platform
