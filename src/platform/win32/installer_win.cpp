#include "platform/installer.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <memory>

namespace velkora::platform {
namespace {

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

// One argument as CommandLineToArgvW reads it back: quoted, backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct HandleRelease {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleRelease>;

} // namespace

OsResult<std::filesystem::path> default_update_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return last_failure("GetTempPathW");
    }
    return std::filesystem::path(std::wstring(buffer, length)) / L"velkora-updates";
}

OsResult<void> prepare_private_folder(const std::filesystem::path& folder) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_failure("CreateDirectoryW");
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_failure("GetFileAttributesW");
    }
    // A junction or link could point the package somewhere others can write.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return os_failure("GetFileAttributesW", ERROR_ACCESS_DENIED);
    }
    return {};
}

OsResult<PackageFile> PackageFile::create(const std::filesystem::path& path) {
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_failure("CreateFileW");
    }
    return PackageFile(reinterpret_cast<std::intptr_t>(handle));
}

PackageFile::PackageFile(PackageFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

PackageFile::~PackageFile() {
    if (reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

OsResult<void> PackageFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
            return last_failure("WriteFile");
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

OsResult<void> PackageFile::close() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    const bool flushed = FlushFileBuffers(handle) != 0;
    const DWORD flush_error = GetLastError();
    if (!CloseHandle(handle)) {
        return last_failure("CloseHandle");
    }
    if (!flushed) {
        return os_failure("FlushFileBuffers", flush_error);
    }
    return {};
}

OsResult<void> make_executable(const std::filesystem::path&) {
    return {};
}

OsResult<void> start_installer(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) {
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        const auto wide = utf8_to_utf16(argument);
        if (!wide) {
            return os_failure("CreateProcessW", ERROR_INVALID_PARAMETER);
        }
        append_quoted(line, to_wide(*wide));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return last_failure("CreateProcessW");
    }
    const UniqueHandle process_handle(process.hProcess);
    const UniqueHandle thread_handle(process.hThread);
    return {};
}

} // namespace velkora::platform
