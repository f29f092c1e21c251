#include "platform/installer.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <aclapi.h>
#include <algorithm>
#include <knownfolders.h>
#include <memory>
#include <sddl.h>
#include <shlobj.h>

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

struct LocalRelease {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The installer runs elevated: its folder is written by Administrators and SYSTEM only, and no
// permission is inherited from above (ProgramData lets every user add files).
constexpr const wchar_t* admin_only_folder = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

using SecurityDescriptor = std::unique_ptr<void, LocalRelease>;

OsResult<SecurityDescriptor> admin_only_descriptor() {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(admin_only_folder, SDDL_REVISION_1, &raw,
                                                              nullptr)) {
        return last_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    }
    return SecurityDescriptor(raw);
}

// A junction or link could point the package somewhere others can write.
OsResult<void> refuse_links(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_failure("GetFileAttributesW");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return os_failure("GetFileAttributesW", ERROR_ACCESS_DENIED);
    }
    return {};
}

// Creates the folder admin-only; one that exists already (an unelevated program may have made it
// first) is taken back: Administrators become its owner and its permissions are replaced.
OsResult<void> make_admin_only(const std::filesystem::path& folder) {
    auto descriptor = admin_only_descriptor();
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
        return {};
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_failure("CreateDirectoryW");
    }
    if (auto real = refuse_links(folder); !real) {
        return real;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor->get(), &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted)) {
        return last_failure("GetSecurityDescriptorDacl");
    }
    std::wstring name = folder.wstring();
    const DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                PROTECTED_DACL_SECURITY_INFORMATION,
                                            owner, nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) {
        return os_failure("SetNamedSecurityInfoW", set);
    }
    return {};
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

OsResult<void> prepare_private_folder(const std::filesystem::path& folder) {
    // The parent too: whoever could rename the folder could swap it for one of their own.
    for (const std::filesystem::path& level : {folder.parent_path(), folder}) {
        if (auto made = make_admin_only(level); !made) {
            return made;
        }
        if (auto real = refuse_links(level); !real) {
            return real;
        }
    }
    return {};
}

OsResult<PackageFile> PackageFile::create(const std::filesystem::path& path) {
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

OsResult<void> start_installer(const HeldPackage& package, const std::vector<std::string>& arguments) {
    const std::filesystem::path& program = package.path();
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
    const win32::unique_kernel_handle process_handle(process.hProcess);
    const win32::unique_kernel_handle thread_handle(process.hThread);
    return {};
}

} // namespace velkora::platform
