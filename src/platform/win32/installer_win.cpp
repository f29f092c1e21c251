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
struct CoTaskRelease {
    void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

// The installer runs elevated: its folder is written by Administrators and SYSTEM only, and no
// permission is inherited from above (ProgramData lets every user add files).
constexpr const wchar_t* admin_only_folder = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

constexpr ACCESS_MASK any_write = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                  FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                  GENERIC_ALL;

bool is_admin_or_system(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

OsResult<void> create_admin_only(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(admin_only_folder, SDDL_REVISION_1, &raw,
                                                              nullptr)) {
        return last_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    }
    const std::unique_ptr<void, LocalRelease> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_failure("CreateDirectoryW");
    }
    return {};
}

// Refuses a link, and a folder (made by anyone before us) whose owner is not Administrators or
// SYSTEM, that inherits permissions, or that lets anybody else write.
OsResult<void> check_admin_only(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_failure("GetFileAttributesW");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return os_failure("GetFileAttributesW", ERROR_ACCESS_DENIED);
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD read = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                             nullptr, &dacl, nullptr, &raw);
    if (read != ERROR_SUCCESS) {
        return os_failure("GetNamedSecurityInfoW", read);
    }
    const std::unique_ptr<void, LocalRelease> descriptor(raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(raw, &control, &revision)) {
        return last_failure("GetSecurityDescriptorControl");
    }
    if (owner == nullptr || !is_admin_or_system(owner) || dacl == nullptr ||
        (control & SE_DACL_PROTECTED) == 0) {
        return os_failure("GetNamedSecurityInfoW", ERROR_ACCESS_DENIED);
    }
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace)) {
            return last_failure("GetAce");
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return os_failure("GetAce", ERROR_ACCESS_DENIED);
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & any_write) != 0 && !is_admin_or_system(&allowed->SidStart)) {
            return os_failure("GetAce", ERROR_ACCESS_DENIED);
        }
    }
    return {};
}

} // namespace

OsResult<std::filesystem::path> default_update_folder() {
    wchar_t* raw = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw);
    const std::unique_ptr<wchar_t, CoTaskRelease> program_data(raw);
    if (FAILED(found) || !program_data) {
        return os_failure("SHGetKnownFolderPath", ERROR_PATH_NOT_FOUND);
    }
    return std::filesystem::path(program_data.get()) / L"Velkora" / L"updates";
}

OsResult<void> prepare_private_folder(const std::filesystem::path& folder) {
    // The parent too: whoever could rename the folder could swap it for one of their own.
    for (const std::filesystem::path& level : {folder.parent_path(), folder}) {
        if (auto created = create_admin_only(level); !created) {
            return created;
        }
        if (auto checked = check_admin_only(level); !checked) {
            return checked;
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
