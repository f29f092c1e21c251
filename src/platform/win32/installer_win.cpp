#include "platform/child_environment.hpp"
#include "platform/installer.hpp"
#include "platform/win32/admin_only.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/com_thread.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <knownfolders.h>
#include <memory>
#include <optional>
#include <shellapi.h>
#include <shlobj.h>

namespace velkora::platform {
namespace {

constexpr DWORD elevation_required = 740; // ERROR_ELEVATION_REQUIRED, which MinGW's headers lack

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

} // namespace

OsResult<std::filesystem::path> default_update_folder() {
    wchar_t* raw = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw);
    const win32::unique_cotaskmem_string program_data(raw);
    if (FAILED(found) || !program_data) {
        return os_failure("SHGetKnownFolderPath", ERROR_PATH_NOT_FOUND);
    }
    return std::filesystem::path(program_data.get()) / L"Velkora" / L"updates";
}

UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept
    : path_(std::move(other.path_)), handles_{other.handles_[0], other.handles_[1]} {
    for (std::intptr_t& handle : other.handles_) {
        handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
}

UpdateFolder::~UpdateFolder() {
    for (const std::intptr_t handle : handles_) {
        if (reinterpret_cast<HANDLE>(handle) != INVALID_HANDLE_VALUE) {
            CloseHandle(reinterpret_cast<HANDLE>(handle));
        }
    }
}

OsResult<UpdateFolder> prepare_private_folder(const std::filesystem::path& folder) {
    // The parent first, held while the folder is checked: whoever could rename the parent could
    // swap the folder for one of their own.
    auto parent = win32::admin_only_folder(folder.parent_path());
    if (!parent) {
        return std::unexpected(parent.error());
    }
    auto inner = win32::admin_only_folder(folder);
    if (!inner) {
        return std::unexpected(inner.error());
    }
    return UpdateFolder(folder, reinterpret_cast<std::intptr_t>(parent->release()),
                        reinterpret_cast<std::intptr_t>(inner->release()));
}

OsResult<PackageFile> PackageFile::create(const std::filesystem::path& path) {
    // Its own descriptor, not the folder's inherited one: the file is admin-only whatever the folder.
    auto descriptor = win32::descriptor_from_sddl(win32::admin_only_file_sddl);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_failure("CreateFileW");
    }
    return PackageFile(path, reinterpret_cast<std::intptr_t>(handle));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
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

OsResult<HeldPackage> PackageFile::finish() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION written{};
    const bool flushed = FlushFileBuffers(handle) != 0 && GetFileInformationByHandle(handle, &written) != 0;
    const DWORD flush_error = GetLastError();
    if (!CloseHandle(handle)) {
        return last_failure("CloseHandle");
    }
    if (!flushed) {
        return os_failure("FlushFileBuffers", flush_error);
    }
    // Reading shared, writing and deleting refused to everyone until the installer has started.
    win32::unique_file_handle held(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held) {
        return last_failure("CreateFileW");
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(held.get(), &opened)) {
        return last_failure("GetFileInformationByHandle");
    }
    if (opened.dwVolumeSerialNumber != written.dwVolumeSerialNumber ||
        opened.nFileIndexHigh != written.nFileIndexHigh || opened.nFileIndexLow != written.nFileIndexLow) {
        return os_failure("CreateFileW", ERROR_ACCESS_DENIED);
    }
    return HeldPackage(path_, reinterpret_cast<std::intptr_t>(held.release()));
}

HeldPackage::HeldPackage(HeldPackage&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

HeldPackage::~HeldPackage() {
    if (reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

OsResult<std::size_t> HeldPackage::read(std::span<std::uint8_t> buffer) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), wanted, &got, nullptr)) {
        return last_failure("ReadFile");
    }
    return static_cast<std::size_t>(got);
}

OsResult<void> make_executable(const std::filesystem::path&) {
    return {};
}

namespace {

// The arguments as one command line's text, each quoted; nullopt when one is not UTF-8.
std::optional<std::wstring> quoted_arguments(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        const auto wide = utf8_to_utf16(argument);
        if (!wide) {
            return std::nullopt;
        }
        append_quoted(line, to_wide(*wide));
    }
    return line;
}

} // namespace

OsResult<void> start_installer_elevated(const HeldPackage& package,
                                        const std::vector<std::string>& arguments) {
    const auto parameters = quoted_arguments(arguments);
    if (!parameters) {
        return os_failure("ShellExecuteExW", ERROR_INVALID_PARAMETER);
    }
    const win32::ComForThisThread com;
    // The package stays held meanwhile: the elevated process starts from the very file checked.
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"runas";
    execute.lpFile = package.path().c_str();
    execute.lpParameters = parameters->c_str();
    // The shell takes no environment block: the consent service gives the elevated process the
    // user's own. Its working folder at least is the package's.
    const std::wstring folder = package.path().parent_path().wstring();
    execute.lpDirectory = folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
        return last_failure("ShellExecuteExW");
    }
    const win32::unique_kernel_handle process(execute.hProcess);
    return {};
}

OsResult<void> start_installer(const HeldPackage& package, const std::vector<std::string>& arguments) {
    const std::filesystem::path& program = package.path();
    const auto parameters = quoted_arguments(arguments);
    if (!parameters) {
        return os_failure("CreateProcessW", ERROR_INVALID_PARAMETER);
    }
    std::wstring line;
    append_quoted(line, program.wstring());
    if (!parameters->empty()) {
        line += L' ' + *parameters;
    }
    // The same environment as every other child, and the update folder, which only administrators
    // can change, as its working folder rather than this program's.
    auto environment = child_environment();
    if (!environment) {
        return std::unexpected(environment.error());
    }
    std::wstring block = win32::environment_block(*environment);
    const std::wstring folder = program.parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), folder.c_str(), &startup, &process)) {
        // A setup program that asks for administrator rights, started by a program that runs
        // without them: the system wants its consent prompt, which only the shell shows.
        if (GetLastError() == elevation_required) {
            return start_installer_elevated(package, arguments);
        }
        return last_failure("CreateProcessW");
    }
    const win32::unique_kernel_handle process_handle(process.hProcess);
    const win32::unique_kernel_handle thread_handle(process.hThread);
    environment->keep_temporary_folder(); // the setup program outlives this process
    return {};
}

} // namespace velkora::platform
