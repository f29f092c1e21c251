/*
 * Makes and checks folders that only Administrators and SYSTEM can change, judging each through an
 * open handle rather than its path. admin_only_folder creates the folder with a descriptor built
 * from admin_only_folder_sddl. An existing one is held with hold_folder and passes only if
 * held_folder_is_admin_only reads its owner, DACL and attributes as is_admin_only_folder demands.
 * One that fails is released, renamed by handle to a random ".untrusted-" name beside it, and
 * creation is tried again, at most three times.
 */
#include "platform/win32/admin_only.hpp"

#include "platform/random.hpp"

#include <aclapi.h>
#include <array>
#include <cstddef>
#include <cstring>
#include <sddl.h>

namespace velkora::platform::win32 {
namespace {

// Builds the well-known SID in a buffer of the largest SID size; a failed build counts as no
// match.
bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> known{};
    DWORD size = static_cast<DWORD>(known.size());
    return CreateWellKnownSid(type, nullptr, known.data(), &size) && EqualSid(sid, known.data());
}

// Full control for SYSTEM or for Administrators, passed on to files and folders inside.
bool is_full_control_entry(const ACE_HEADER& header, WELL_KNOWN_SID_TYPE* whose) {
    // Flags must equal exactly the two inherit flags, so an entry marked inherited or inherit-only
    // is refused.
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
        return false;
    }
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    // Any mask other than exactly FILE_ALL_ACCESS, smaller or larger, is refused.
    if (allowed.Mask != FILE_ALL_ACCESS) {
        return false;
    }
    // The SID is stored inside the entry, starting at SidStart.
    PSID sid = const_cast<DWORD*>(&allowed.SidStart);
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        if (is_well_known(sid, type)) {
            *whose = type;
            return true;
        }
    }
    return false;
}

bool has_exactly_the_admin_only_entries(PACL dacl) {
    if (dacl == nullptr) { // a NULL DACL allows everything to everyone
        return false;
    }
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation) || size.AceCount != 2) {
        return false;
    }
    bool system = false;
    bool administrators = false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        WELL_KNOWN_SID_TYPE whose{};
        if (!GetAce(dacl, i, &ace) || !is_full_control_entry(*static_cast<ACE_HEADER*>(ace), &whose)) {
            return false;
        }
        (whose == WinLocalSystemSid ? system : administrators) = true;
    }
    // Two entries for the same SID leave the other flag false: SYSTEM twice gives system true and
    // administrators false, so the DACL is refused.
    return system && administrators;
}

// Reads GetLastError straight after the failing call, before anything else can overwrite it.
std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

// Eight random bytes become sixteen hex digits: a byte 0x3a adds "3a", so "update" becomes
// "update.untrusted-" plus sixteen digits.
std::wstring aside_name(const std::filesystem::path& folder) {
    std::array<std::uint8_t, 8> bytes{};
    (void)fill_random(bytes);
    std::wstring name = folder.filename().wstring() + L".untrusted-";
    constexpr std::wstring_view hex = L"0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        name += hex[byte >> 4];
        name += hex[byte & 0x0f];
    }
    return name;
}

} // namespace

unique_file_handle hold_folder(const std::filesystem::path& folder) {
    // Asks for no DELETE and shares no deletion, so nobody can rename or delete the folder while
    // it is held. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
    return unique_file_handle(CreateFileW(
        folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool held_folder_is_admin_only(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION information{};
    // The attributes come from the same handle as the security read below, so both describe the
    // one object that is held.
    if (!GetFileInformationByHandle(folder, &information)) {
        return false;
    }
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
        return false;
    }
    // Owns the descriptor GetSecurityInfo allocated and frees it with LocalFree.
    const SecurityDescriptor descriptor(raw);
    return is_admin_only_folder(descriptor.get(), information.dwFileAttributes);
}

OsResult<void> rename_by_handle(HANDLE handle, const std::filesystem::path& target) {
    const std::wstring text = target.wstring();
    const std::size_t name_bytes = text.size() * sizeof(wchar_t);
    // The header up to FileName, then the name and its terminator: a 10-character target needs the
    // offset plus 20 plus 2 bytes.
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    // Counted in max_align_t so FILE_RENAME_INFO is aligned; the extra element covers what integer
    // division drops.
    auto buffer = std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    // Value-initialising leaves ReplaceIfExists false and RootDirectory null, so the target is a
    // full path and an existing one is not replaced.
    auto* info = new (buffer.get()) FILE_RENAME_INFO{};
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, text.c_str(), name_bytes + sizeof(wchar_t));
    if (!SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(size))) {
        return last_failure("SetFileInformationByHandle");
    }
    return {};
}

OsResult<void> move_aside(const std::filesystem::path& folder) {
    // DELETE is the access a rename needs; sharing everything lets it open even while others have
    // the folder open.
    const unique_file_handle moved(CreateFileW(
        folder.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!moved) {
        return last_failure("CreateFileW");
    }
    // The new name is in the same parent, which keeps it on the same volume as the rename
    // requires.
    return rename_by_handle(moved.get(), folder.parent_path() / aside_name(folder));
}

OsResult<SecurityDescriptor> descriptor_from_sddl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) {
        return os_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
    }
    return SecurityDescriptor(raw);
}

bool is_admin_only_folder(PSECURITY_DESCRIPTOR descriptor, DWORD attributes) {
    // Must be a folder and not a reparse point, so a link posing as the folder is refused.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A DACL that is not protected would take entries inherited from the parent.
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        (control & SE_DACL_PROTECTED) == 0) {
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    // A DACL that is not present is refused here; a NULL one is refused in
    // has_exactly_the_admin_only_entries.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr ||
        !is_well_known(owner, WinBuiltinAdministratorsSid) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) {
        return false;
    }
    return has_exactly_the_admin_only_entries(dacl);
}

OsResult<unique_file_handle> admin_only_folder(const std::filesystem::path& folder) {
    auto descriptor = descriptor_from_sddl(admin_only_folder_sddl);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    constexpr int attempts = 3; // someone may make it again between the move and the making
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // made is true only when this call created the folder, with the descriptor applied.
        const bool made = CreateDirectoryW(folder.c_str(), &attributes) != 0;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
            return last_failure("CreateDirectoryW");
        }
        unique_file_handle held = hold_folder(folder);
        // A folder made here is accepted without reading it back; an existing one must pass the
        // handle check.
        if (held && (made || held_folder_is_admin_only(held.get()))) {
            return held;
        }
        // The hold shares no deletion, so move_aside's DELETE open would fail while it is still
        // open.
        held.reset();
        if (auto moved = move_aside(folder); !moved) {
            return std::unexpected(moved.error());
        }
    }
    // Reached only after three attempts each ended with the folder moved aside.
    return os_failure("CreateDirectoryW", ERROR_ACCESS_DENIED);
}

} // namespace velkora::platform::win32
