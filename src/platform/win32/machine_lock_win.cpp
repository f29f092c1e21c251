// The machine-wide lock on Windows: LockFileEx on a file in %ProgramData%\Velkora. The folder is
// checked through its own handle and held while the lock is, so no user can have planted the file
// or can swap the folder meanwhile; the file itself is Administrators' own, so no user can open it
// to hold the lock against the program.

#include "platform/file_system.hpp"
#include "platform/machine_lock.hpp"
#include "platform/system_folders.hpp"
#include "platform/win32/admin_only.hpp"
#include "platform/win32/handles.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace velkora::platform {

// The lock is given back before the handle closes: Windows releases a closed handle's locks only
// when it gets round to it.
struct MachineLockFile {
    MachineLockFile(win32::unique_file_handle held_folder, win32::unique_file_handle locked_file)
        : folder(std::move(held_folder)), file(std::move(locked_file)) {}
    MachineLockFile(const MachineLockFile&) = delete;
    MachineLockFile& operator=(const MachineLockFile&) = delete;
    win32::unique_file_handle folder;
    win32::unique_file_handle file;
    ~MachineLockFile() {
        OVERLAPPED whole{};
        UnlockFileEx(file.get(), 0, 1, 0, &whole);
    }
};

void MachineLockFileRelease::operator()(MachineLockFile* file) const noexcept {
    delete file;
}

namespace {

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

// Reading and writing shared, deletion not. A file made here is Administrators' own.
OsResult<win32::unique_file_handle> open_lock_file(const std::filesystem::path& file) {
    auto descriptor = win32::descriptor_from_sddl(win32::admin_only_file_sddl);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    win32::unique_file_handle handle(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return last_failure("CreateFileW");
    }
    return handle;
}

// Whether `folder` still lies at `path`: nobody moved it aside between its opening and its lock.
bool still_at(const std::filesystem::path& path, HANDLE folder) {
    const win32::unique_file_handle there = win32::hold_folder(path);
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION found{};
    return there && GetFileInformationByHandle(folder, &held) &&
           GetFileInformationByHandle(there.get(), &found) &&
           held.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
           held.nFileIndexHigh == found.nFileIndexHigh && held.nFileIndexLow == found.nFileIndexLow;
}

// The folder as it is, made admin-only when missing, held; whether it was made just now.
OsResult<std::pair<win32::unique_file_handle, bool>> made_or_held(const std::filesystem::path& folder) {
    auto descriptor = win32::descriptor_from_sddl(win32::admin_only_folder_sddl);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    const bool made = CreateDirectoryW(folder.c_str(), &attributes) != 0;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_failure("CreateDirectoryW");
    }
    win32::unique_file_handle held = win32::hold_folder(folder);
    if (!held) {
        return last_failure("CreateFileW");
    }
    return std::pair{std::move(held), made};
}

// Another copy is moving the folder aside, or moved it between two steps: the next try finds the new one.
bool moved_meanwhile(const OsError& error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ||
           error.code == ERROR_SHARING_VIOLATION;
}

// A link or something other than a folder stands at the path: as the handle shows it (Windows, where
// the handle is the link itself) or as a listing of the path shows it (Wine, where it is the target).
struct Standing {
    bool link_or_no_folder = false;
    bool handle_is_the_link = false;
};

Standing standing(const std::filesystem::path& path, HANDLE held) {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool by_handle = GetFileInformationByHandle(held, &information) &&
                           ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
    WIN32_FIND_DATAW listed{};
    const win32::unique_find_handle find(
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &listed, FindExSearchNameMatch, nullptr, 0));
    bool by_listing = false;
    if (find) {
        by_listing = (listed.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                     (listed.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    return {by_handle || by_listing, by_handle};
}

bool try_lock(HANDLE file) {
    OVERLAPPED whole{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
}

} // namespace

// A folder is only ever moved aside by whoever holds the lock of the file in it, so a holder's folder
// stays in place even where holding the folder does not keep it there (Wine renames held folders, and
// reads back no folder's rights as admin-only, so it moves every existing one aside). The lock is given
// only in a folder that is admin-only and still at its place once the lock is held.
OsResult<HeldMachineLockFile> lock_machine_file(std::chrono::steady_clock::time_point deadline) {
    auto program_data = system_folder(SystemFolder::ProgramData);
    if (!program_data) {
        return std::unexpected(program_data.error());
    }
    const std::filesystem::path folder_path = *program_data / L"Velkora";
    // Tried, and tried again after a pause that grows, until the deadline: no overlapped wait to cancel.
    // Only another copy's lock, or its moving the folder aside meanwhile, makes a try fail; every other
    // failure ends the wait at once.
    auto pause = std::chrono::milliseconds(1);
    // Set while what stands in the way is no copy of the program but a folder it cannot move aside.
    std::optional<OsError> blocked;
    for (bool first = true;; first = false) {
        if (!first) {
            if (std::chrono::steady_clock::now() >= deadline) {
                if (blocked) {
                    return std::unexpected(*blocked);
                }
                return os_failure("LockFileEx", win_error::timeout);
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        auto folder = made_or_held(folder_path);
        if (!folder) {
            if (moved_meanwhile(folder.error())) {
                continue;
            }
            return std::unexpected(folder.error());
        }
        auto& [held, made] = *folder;
        blocked.reset();
        // Looked at before anything in it is opened: through a link the file would be made wherever it
        // points. Only a handle that is the link itself may rename it; under Wine renaming would move
        // what it points at, so there the lock cannot be had.
        if (const Standing found = standing(folder_path, held.get()); !made && found.link_or_no_folder) {
            held.reset();
            if (!found.handle_is_the_link) {
                return os_failure("CreateFileW", reparse_point_encountered);
            }
            if (auto moved = win32::move_aside(folder_path); !moved && !moved_meanwhile(moved.error())) {
                return std::unexpected(moved.error());
            }
            continue;
        }
        const bool trusted = made || win32::held_folder_is_admin_only(held.get());
        auto file = open_lock_file(folder_path / L"machine.lock");
        if (!file) {
            // Every copy opens the file sharing reading and writing. Someone else holds it, in a folder
            // that is not ours for certain: aside with it at once, unless something in it is open
            // (Windows refuses then, and goes on refusing until it is closed).
            if (file.error().code == ERROR_SHARING_VIOLATION && !trusted) {
                held.reset();
                if (auto moved = win32::move_aside(folder_path); !moved) {
                    blocked = moved.error();
                }
                continue;
            }
            if (moved_meanwhile(file.error())) {
                continue;
            }
            return std::unexpected(file.error());
        }
        if (!try_lock(file->get())) {
            if (GetLastError() != ERROR_LOCK_VIOLATION) {
                return last_failure("LockFileEx");
            }
            continue;
        }
        auto lock = std::make_unique<MachineLockFile>(std::move(held), std::move(*file));
        if (!still_at(folder_path, lock->folder.get())) {
            continue;
        }
        if (trusted) {
            return HeldMachineLockFile(lock.release());
        }
        // Someone else's folder, or one whose rights read back otherwise: aside, with the lock held
        // where that is allowed (Windows refuses to rename a folder with a file open in it).
        auto moved = win32::move_aside(folder_path);
        lock.reset();
        if (!moved) {
            moved = win32::move_aside(folder_path);
        }
        if (!moved && !moved_meanwhile(moved.error())) {
            return std::unexpected(moved.error());
        }
    }
}

} // namespace velkora::platform
