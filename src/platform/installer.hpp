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

// The folder the package is written into, checked through its own handle and held open from its
// check until this is dropped, so that its path names the folder checked. Windows: its parent is
// held too, and neither can be renamed or deleted meanwhile.
class UpdateFolder {
  public:
    UpdateFolder(UpdateFolder&& other) noexcept;
    UpdateFolder& operator=(UpdateFolder&&) = delete;
    ~UpdateFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    friend OsResult<UpdateFolder> prepare_private_folder(const std::filesystem::path& folder);
    UpdateFolder(std::filesystem::path path, std::intptr_t parent, std::intptr_t folder)
        : path_(std::move(path)), handles_{parent, folder} {}
    std::filesystem::path path_;
    std::intptr_t handles_[2]; // file descriptors or HANDLEs; the parent's may be unused
};

// Makes the folder (and its parent) closed to others when missing and hands it over held.
// Linux: refused unless it is a real folder, not a link, that this user owns and nobody else may
// enter. Windows: the parent and the folder must each be a real folder that nobody but
// Administrators and SYSTEM can have changed since it was made (made just now with that
// descriptor, or read back so through its handle); one that is not is moved aside under a new name
// in its own parent, with whatever was planted in it, and made afresh. The error names what could
// not be done.
OsResult<UpdateFolder> prepare_private_folder(const std::filesystem::path& folder);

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
    // Fails when `path` exists already (a link included). Linux: readable and writable by the user
    // only. Windows: changeable by Administrators and SYSTEM only.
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

// The error of an elevation request that the user declined (Windows' ERROR_CANCELLED).
inline constexpr std::uint32_t elevation_declined = 1223;

// Starts the held package with these arguments and does not wait for it: it outlives this process.
// Windows: a program that runs without elevation asks for it (the system's consent prompt); a
// declined request fails with elevation_declined.
OsResult<void> start_installer(const HeldPackage& package, const std::vector<std::string>& arguments);

#ifdef _WIN32
// The elevation request on its own: the package started through the shell's "runas" verb.
OsResult<void> start_installer_elevated(const HeldPackage& package,
                                        const std::vector<std::string>& arguments);
#endif

} // namespace velkora::platform
