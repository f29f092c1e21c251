#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "platform/random.hpp"
#include "platform/scope_exit.hpp"
#include "platform/system_folders.hpp"
#include "platform/user_rights.hpp"
#include "platform/win32/file_rename_info.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velkora::platform {
namespace {

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

using win32::unique_file_handle;

// Closes now, so that a failed close is seen.
bool close_now(unique_file_handle& file) {
    return CloseHandle(file.release()) != 0;
}

bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

OsResult<void> create_with_parents(const std::filesystem::path& folder) {
    const std::wstring path = folder.native();
    if (path.empty() || is_folder(path)) {
        return {};
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        return {};
    }
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = create_with_parents(folder.parent_path()); !parent) {
            return parent;
        }
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            return {};
        }
        error = GetLastError();
    }
    if (is_folder(path)) {
        return {};
    }
    return os_failure("CreateDirectoryW", error);
}

std::wstring file_in(const std::filesystem::path& folder, std::string_view name) {
    return join_path(folder, name).native();
}

OsResult<void> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return last_failure("WriteFile");
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// Windows refuses to rename over a file, or to open one, while another handle holds it in a way that
// excludes this, and scanners, indexers and the program's own unlocked readers open the backup file at
// any moment: such refusals are tried again for a moment (some 1.3 s in all).
bool is_sharing_error(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A reader's hold usually ends within a millisecond or two; a scanner's may take longer.
constexpr int sharing_attempts = 40;

// Makes `attempt` (which answers ERROR_SUCCESS or the error) until it succeeds, fails with an error that
// `retried` does not take, or has been made sharing_attempts times; its last answer.
template <class Attempt, class Retried> DWORD retry_while_held(Attempt attempt, Retried retried) {
    for (int made = 1;; ++made) {
        const DWORD error = attempt();
        if (error == ERROR_SUCCESS || !retried(error) || made == sharing_attempts) {
            return error;
        }
        Sleep(made <= 10 ? 1 : static_cast<DWORD>(std::min(1 << (made - 10), 50)));
    }
}

// Renames the open file over `target` with `flags` (win32::file_rename_flag_*): ERROR_SUCCESS or the error.
// The plain class reads the flags word's first byte as its ReplaceIfExists.
DWORD rename_by_handle(HANDLE file, const std::wstring& target, FILE_INFO_BY_HANDLE_CLASS info_class,
                       DWORD flags) {
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(win32::FileRenameInfoEx, file_name) + name_bytes + sizeof(wchar_t);
    auto buffer = std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    auto* info = new (buffer.get()) win32::FileRenameInfoEx{};
    info->flags = flags;
    info->file_name_length = static_cast<DWORD>(name_bytes);
    std::memcpy(info->file_name, target.c_str(), name_bytes + sizeof(wchar_t));
    if (SetFileInformationByHandle(file, info_class, info, static_cast<DWORD>(size))) {
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

// The system or its file system has no such rename.
bool lacks_rename(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The ways of moving the temporary file into place, best first. By its handle the file stays held, so
// that no sweep of another copy can take it meanwhile: with POSIX semantics (Windows 10 1809 on, NTFS) it
// succeeds while readers hold the target open, the plain rename (older systems, FAT, Wine) once they have
// let go. Only where neither exists is it closed and moved by name.
enum class MoveStep { PosixRenameByHandle, RenameByHandle, MoveByName };

DWORD rename_step(MoveStep step, HANDLE file, const std::wstring& target) {
    if (step == MoveStep::PosixRenameByHandle) {
        return rename_by_handle(file, target, win32::file_rename_info_ex,
                                win32::file_rename_flag_replace_if_exists |
                                    win32::file_rename_flag_posix_semantics);
    }
    return rename_by_handle(file, target, FileRenameInfo, win32::file_rename_flag_replace_if_exists);
}

// Moves the written temporary file over the target: the target is the old file or the new one, never a
// torn one. After a rename by handle the file is still open; after a move by name it is closed.
OsResult<void> move_into_place(unique_file_handle& file, const std::wstring& temporary,
                               const std::wstring& target) {
    MoveStep step = MoveStep::PosixRenameByHandle;
    bool unclosed = false;
    const DWORD error = retry_while_held(
        [&]() -> DWORD {
            while (step != MoveStep::MoveByName) {
                const DWORD renamed = rename_step(step, file.get(), target);
                if (renamed == ERROR_SUCCESS || !lacks_rename(renamed)) {
                    return renamed;
                }
                step =
                    step == MoveStep::PosixRenameByHandle ? MoveStep::RenameByHandle : MoveStep::MoveByName;
            }
            if (file && !close_now(file)) {
                unclosed = true;
                return GetLastError();
            }
            // Write-through: it returns once the move is on disk.
            return MoveFileExW(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? ERROR_SUCCESS
                       : GetLastError();
        },
        [&](DWORD failed) { return !unclosed && is_sharing_error(failed); });
    if (error != ERROR_SUCCESS) {
        return os_failure(unclosed                       ? "CloseHandle"
                          : step == MoveStep::MoveByName ? "MoveFileExW"
                                                         : "SetFileInformationByHandle",
                          error);
    }
    return {};
}

constexpr std::size_t random_digits = 16;

// In either letter case: names that differ only in case are one name here.
bool is_hex_digit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// The target's name, a dot, 1 to 16 hexadecimal digits (an older build's process numbers among them), ".tmp".
bool is_own_temporary(std::wstring_view entry, std::wstring_view prefix) {
    if (entry.size() <= prefix.size() + 4 || !entry.starts_with(prefix) || !entry.ends_with(L".tmp")) {
        return false;
    }
    const std::wstring_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
    return digits.size() <= random_digits && std::ranges::all_of(digits, is_hex_digit);
}

OsResult<std::wstring> random_temporary_name(const std::wstring& target) {
    auto digits = random_hex_digits(random_digits);
    if (!digits) {
        return std::unexpected(digits.error());
    }
    return target + L"." + widen(*digits) + L".tmp";
}

// Marks the open file for deletion when its last handle closes.
void delete_on_close(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// A leftover is removed only when it can be opened with no sharing at all, which any other open handle
// refuses: a writer of another copy keeps its temporary file open until it has been moved into place.
// Plain files only, never a link (opened as itself, not followed) or a folder.
void remove_if_unheld(const std::wstring& path) {
    unique_file_handle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    if (file && GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & skipped) == 0) {
        delete_on_close(file.get());
    }
}

// Temporary files of the target that a killed save left behind.
void remove_leftovers(const std::wstring& target, std::wstring_view target_name) {
    const std::wstring folder_prefix = target.substr(0, target.size() - target_name.size());
    const std::wstring prefix = std::wstring(target_name) + L".";
    WIN32_FIND_DATAW found{};
    win32::unique_find_handle search(FindFirstFileExW((target + L".*.tmp").c_str(), FindExInfoBasic, &found,
                                                      FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        return;
    }
    do {
        if (is_own_temporary(found.cFileName, prefix)) {
            remove_if_unheld(folder_prefix + found.cFileName);
        }
    } while (FindNextFileW(search.get(), &found));
}

// A new temporary file beside the target, open for writing. It is never opened twice: created new under
// a random name, and held from its creation on.
OsResult<std::pair<unique_file_handle, std::wstring>> create_temporary(const std::wstring& target) {
    constexpr int attempts = 8;
    for (int attempt = 1;; ++attempt) {
        auto name = random_temporary_name(target);
        if (!name) {
            return std::unexpected(name.error());
        }
        // Readers may open it under the target's name as soon as it has been moved there.
        unique_file_handle file(CreateFileW(name->c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            return std::pair{std::move(file), std::move(*name)};
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == attempts) {
            return os_failure("CreateFileW", error);
        }
    }
}

// Keeps the file at `target` under an unreadable name beside it: a second link where the file system has
// them, so that the target's name still holds it until the new file replaces it, else moved there.
DWORD link_or_move(const std::wstring& target, const std::wstring& aside) {
    return retry_while_held(
        [&]() -> DWORD {
            if (CreateHardLinkW(aside.c_str(), target.c_str(), nullptr)) {
                return ERROR_SUCCESS;
            }
            const DWORD linked = GetLastError();
            // A folder, or a file system without links (FAT): moved instead.
            if (!lacks_rename(linked) && !(linked == ERROR_ACCESS_DENIED && is_folder(target))) {
                return linked;
            }
            return MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                                      : GetLastError();
        },
        is_sharing_error);
}

OsResult<std::optional<std::string>> keep_aside(const std::wstring& target, std::string_view name) {
    const std::wstring folder_prefix = target.substr(0, target.size() - widen(name).size());
    auto kept = place_aside(name, [&](const std::string& aside) -> OsResult<void> {
        const DWORD error = link_or_move(target, folder_prefix + widen(aside));
        if (error == ERROR_SUCCESS) {
            return {};
        }
        return os_failure("CreateHardLinkW", error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
    });
    if (kept) {
        return std::optional(std::move(*kept));
    }
    if (kept.error().code == ERROR_FILE_NOT_FOUND) {
        return std::nullopt; // gone meanwhile: nothing left to keep
    }
    return std::unexpected(kept.error());
}

OsResult<WholeFile> read_file(const std::wstring& path) {
    unique_file_handle file;
    const DWORD opened = retry_while_held(
        [&]() -> DWORD {
            file.reset(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return file ? ERROR_SUCCESS : GetLastError();
        },
        // Access denied is no hold by another program here: the file's own permissions refuse it.
        [](DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; });
    if (opened == ERROR_ACCESS_DENIED && is_folder(path)) {
        return WholeFile{{}, false}; // a folder opens only for its listing
    }
    if (opened != ERROR_SUCCESS) {
        return os_failure("CreateFileW", opened);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return WholeFile{{}, false}; // a pipe or a device behind a link
    }
    WholeFile whole;
    std::vector<char> buffer(65536);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return last_failure("ReadFile");
        }
        if (got == 0) {
            return whole;
        }
        whole.bytes.append(buffer.data(), got);
    }
}

OsResult<std::optional<std::string>> replace(const std::wstring& target, std::string_view name,
                                             std::string_view bytes, OldFile old) {
    remove_leftovers(target, widen(name));
    auto created = create_temporary(target);
    if (!created) {
        return std::unexpected(created.error());
    }
    auto& [file, temporary] = *created;
    // Deleted through its own handle while that is open, so that no other copy's sweep meets it half gone;
    // by name once it has been closed.
    scope_exit remove_temporary([&] {
        if (file) {
            delete_on_close(file.get());
        } else {
            DeleteFileW(temporary.c_str());
        }
    });
    if (auto written = write_all(file.get(), bytes); !written) {
        return std::unexpected(written.error());
    }
    if (!FlushFileBuffers(file.get())) {
        return last_failure("FlushFileBuffers");
    }
    // Only now, with the new file whole on disk, is the old one kept.
    std::optional<std::string> kept;
    if (old == OldFile::KeepAside) {
        auto aside = keep_aside(target, name);
        if (!aside) {
            return std::unexpected(aside.error());
        }
        kept = std::move(*aside);
    }
    if (auto moved = move_into_place(file, temporary, target); !moved) {
        return std::unexpected(moved.error());
    }
    remove_temporary.release();
    // A rename by handle is on disk once the file's buffers are flushed after it; a move by name was made
    // write-through.
    if (file && !FlushFileBuffers(file.get())) {
        return last_failure("FlushFileBuffers");
    }
    return kept;
}

// The user's own folder is worked in with the user's own rights, so that a link an unelevated program put
// there leads nowhere the user could not reach anyway. Without such rights nothing is done.
template <class Work> auto as_user(Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    if (!SystemUserRights().run_as_user([&] { result.emplace(work()); })) {
        return os_failure("SetThreadToken", ERROR_CANNOT_IMPERSONATE);
    }
    return std::move(*result);
}

} // namespace

std::optional<std::filesystem::path> appdata_folder() {
    std::vector<wchar_t> buffer(512);
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(L"APPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            const std::wstring value(buffer.data(), length);
            if (!utf16_to_utf8(from_wide(value))) {
                return std::nullopt; // an unpaired surrogate: not valid Unicode
            }
            // Empty or relative ("Roaming", "C:Roaming", "\Roaming"), it would follow the current folder.
            std::filesystem::path folder(value);
            if (!folder.is_absolute()) {
                return std::nullopt;
            }
            return folder;
        }
        buffer.resize(length);
    }
}

std::filesystem::path temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto get_temp_path_2 = kernel == nullptr ? nullptr
                                                   : reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(
                                                         GetProcAddress(kernel, "GetTempPath2W")));
    std::vector<wchar_t> buffer(MAX_PATH + 2);
    const DWORD length = get_temp_path_2 != nullptr
                             ? get_temp_path_2(static_cast<DWORD>(buffer.size()), buffer.data())
                             : GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    return std::filesystem::path(std::wstring(buffer.data(), length < buffer.size() ? length : 0));
}

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view part) {
    std::wstring joined = base.native();
    if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/') {
        joined += L'\\';
    }
    joined += widen(part);
    return joined;
}

TweaksFolder tweaks_folder() {
    if (auto roaming = system_folder(SystemFolder::RoamingAppData)) {
        return {join_path(*roaming, "Velkora"), FolderPlace::Own};
    }
    if (auto appdata = appdata_folder()) {
        return {join_path(*appdata, "Velkora"), FolderPlace::Own};
    }
    return {join_path(temp_folder(), "Velkora"), FolderPlace::Shared};
}

OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace) {
    return as_user([&] { return create_with_parents(folder); });
}

OsResult<WholeFile> read_whole_file(const std::filesystem::path& folder, std::string_view name, FolderPlace) {
    return as_user([&] { return read_file(file_in(folder, name)); });
}

OsResult<std::optional<std::string>> replace_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes, FolderPlace, OldFile old) {
    return as_user([&] { return replace(file_in(folder, name), name, bytes, old); });
}

} // namespace velkora::platform
