#include "platform/win32/admin_only.hpp"

#include <array>
#include <sddl.h>

namespace velkora::platform::win32 {
namespace {

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> known{};
    DWORD size = static_cast<DWORD>(known.size());
    return CreateWellKnownSid(type, nullptr, known.data(), &size) && EqualSid(sid, known.data());
}

// Full control for SYSTEM or for Administrators, passed on to files and folders inside.
bool is_full_control_entry(const ACE_HEADER& header, WELL_KNOWN_SID_TYPE* whose) {
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
        return false;
    }
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    if (allowed.Mask != FILE_ALL_ACCESS) {
        return false;
    }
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
    return system && administrators;
}

} // namespace

OsResult<SecurityDescriptor> descriptor_from_sddl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) {
        return os_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
    }
    return SecurityDescriptor(raw);
}

bool is_admin_only_folder(PSECURITY_DESCRIPTOR descriptor, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        (control & SE_DACL_PROTECTED) == 0) {
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr ||
        !is_well_known(owner, WinBuiltinAdministratorsSid) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) {
        return false;
    }
    return has_exactly_the_admin_only_entries(dacl);
}

} // namespace velkora::platform::win32
