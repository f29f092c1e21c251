#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "platform/scope_exit.hpp"
#include "platform/win32/file_rename_info.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <cstddef>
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

// The replacing rename of an open file with POSIX semantics: it succeeds while others hold the old file
// open (sharing its deletion), and they go on reading the old one. 0 or the error.
DWORD rename_over(HANDLE file, const std::wstring& target) {
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(win32::FileRenameInfoEx, file_name) + name_bytes + sizeof(wchar_t);
    auto buffer = std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    auto* info = new (buffer.get()) win32::FileRenameInfoEx{};
    info->flags = win32::file_rename_flag_replace_if_exists | win32::file_rename_flag_posix_semantics;
    info->file_name_length = static_cast<DWORD>(name_bytes);
    std::memcpy(info->file_name, target.c_str(), name_bytes + sizeof(wchar_t));
    if (SetFileInformationByHandle(file, win32::file_rename_info_ex, info, static_cast<DWORD>(size))) {
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

// The system or its file system has no such rename (before Windows 10 1809, FAT, Wine).
bool lacks_posix_rename(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Moves the written temporary file over the target: by its handle where the system can, else by name
// once the handle is closed. Either way the target is the old file or the new one, never a torn one.
OsResult<void> move_into_place(unique_file_handle& file, const std::wstring& temporary,
                               const std::wstring& target) {
    bool by_handle = true;
    bool unclosed = false;
    const DWORD error = retry_while_held(
        [&]() -> DWORD {
            if (by_handle) {
                const DWORD renamed = rename_over(file.get(), target);
                if (renamed == ERROR_SUCCESS || !lacks_posix_rename(renamed)) {
                    return renamed;
                }
                by_handle = false;
                if (!close_now(file)) {
                    unclosed = true;
                    return GetLastError();
                }
            }
            return MoveFileExW(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? ERROR_SUCCESS
                       : GetLastError();
        },
        [&](DWORD failed) { return !unclosed && is_sharing_error(failed); });
    if (error == ERROR_SUCCESS) {
        return {};
    }
    return os_failure(unclosed    ? "CloseHandle"
                      : by_handle ? "SetFileInformationByHandle"
                                  : "MoveFileExW",
                      error);
}

bool is_own_temporary(std::wstring_view entry, std::wstring_view prefix) {
    if (!entry.starts_with(prefix) || !entry.ends_with(L".tmp")) {
        return false;
    }
    const std::wstring_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
    return !digits.empty() && std::ranges::all_of(digits, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Temporary files of the target that a killed save left behind: plain files only, never a link or a folder.
// One that another running copy of the program is writing is open without delete sharing, so it stays.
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
        const DWORD skipped =
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
        if ((found.dwFileAttributes & skipped) == 0 && is_own_temporary(found.cFileName, prefix)) {
            DeleteFileW((folder_prefix + found.cFileName).c_str());
        }
    } while (FindNextFileW(search.get(), &found));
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
            return std::filesystem::path(value);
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

OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace) {
    return create_with_parents(folder);
}

OsResult<std::string> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                      FolderPlace) {
    const std::wstring path = file_in(folder, name);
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
    if (opened != ERROR_SUCCESS) {
        return os_failure("CreateFileW", opened);
    }
    std::string bytes;
    std::vector<char> buffer(65536);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return last_failure("ReadFile");
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), got);
    }
}

OsResult<void> replace_file(const std::filesystem::path& folder, std::string_view name,
                            std::string_view bytes, FolderPlace) {
    const std::wstring target = file_in(folder, name);
    const std::wstring target_name = widen(name);
    remove_leftovers(target, target_name);
    // One temporary name per process: saves inside a process are already serialised by their callers.
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // Declared before the file so that the file is closed first: an open file cannot be deleted.
    scope_exit remove_temporary([&] { DeleteFileW(temporary.c_str()); });
    // Readers may open it under the target's name as soon as it has been moved there.
    unique_file_handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return last_failure("CreateFileW");
    }
    if (auto written = write_all(file.get(), bytes); !written) {
        return written;
    }
    if (!FlushFileBuffers(file.get())) {
        return last_failure("FlushFileBuffers");
    }
    if (auto moved = move_into_place(file, temporary, target); !moved) {
        return moved;
    }
    remove_temporary.release();
    return {};
}

OsResult<void> rename_if_free(const std::filesystem::path& folder, std::string_view from, std::string_view to,
                              FolderPlace) {
    const std::wstring source = file_in(folder, from);
    const std::wstring destination = file_in(folder, to);
    const DWORD error = retry_while_held(
        [&]() -> DWORD {
            return MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                                            : GetLastError();
        },
        is_sharing_error);
    if (error == ERROR_SUCCESS) {
        return {};
    }
    return os_failure("MoveFileExW", error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
}

} // namespace velkora::platform
