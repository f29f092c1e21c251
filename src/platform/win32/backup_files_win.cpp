#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "platform/scope_exit.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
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
    joined += to_wide(utf8_to_utf16(part).value_or(u""));
    return joined;
}

OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace) {
    return create_with_parents(folder);
}

OsResult<std::string> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                      FolderPlace) {
    unique_file_handle file(CreateFileW(file_in(folder, name).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return last_failure("CreateFileW");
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
    // One temporary name per process: saves inside a process are already serialised by their callers.
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // Declared before the file so that the file is closed first: an open file cannot be deleted.
    scope_exit remove_temporary([&] { DeleteFileW(temporary.c_str()); });
    unique_file_handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return last_failure("CreateFileW");
    }
    if (auto written = write_all(file.get(), bytes); !written) {
        return written;
    }
    if (!FlushFileBuffers(file.get())) {
        return last_failure("FlushFileBuffers");
    }
    if (!close_now(file)) {
        return last_failure("CloseHandle");
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_failure("MoveFileExW");
    }
    remove_temporary.release();
    return {};
}

} // namespace velkora::platform
