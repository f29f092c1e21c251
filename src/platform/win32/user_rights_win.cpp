#include "platform/user_rights.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/standard_user_filter.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velkora::platform {
namespace win32 {
namespace {

constexpr BYTE nt_authority[6] = {0, 0, 0, 0, 0, 5};
constexpr DWORD builtin_domain = 32;
constexpr DWORD account_domain = 21;
constexpr DWORD local_account_and_administrator = 114;

constexpr std::array<DWORD, 9> builtin_administrator_groups = {
    544, // Administrators
    547, // Power Users
    548, // Account Operators
    549, // Server Operators
    550, // Print Operators
    551, // Backup Operators
    554, // Pre-Windows 2000 Compatible Access
    556, // Network Configuration Operators
    569, // Cryptographic Operators
};

constexpr std::array<DWORD, 9> domain_administrator_groups = {
    498, // Enterprise Read-only Domain Controllers
    512, // Domain Admins
    516, // Domain Controllers
    517, // Cert Publishers
    518, // Schema Admins
    519, // Enterprise Admins
    520, // Group Policy Creator Owners
    521, // Read-only Domain Controllers
    553, // RAS and IAS Servers
};

bool contains(const auto& list, DWORD value) {
    return std::ranges::find(list, value) != list.end();
}

} // namespace

bool is_administrator_equivalent(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) {
        return false;
    }
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    if (!std::equal(std::begin(nt_authority), std::end(nt_authority), authority->Value)) {
        return false;
    }
    const DWORD count = *GetSidSubAuthorityCount(sid);
    if (count == 0) {
        return false;
    }
    const DWORD first = *GetSidSubAuthority(sid, 0);
    const DWORD last = *GetSidSubAuthority(sid, count - 1);
    if (count == 1) {
        return first == local_account_and_administrator;
    }
    if (first == builtin_domain) {
        return count == 2 && contains(builtin_administrator_groups, last);
    }
    // S-1-5-21-a-b-c-RID: a group of a domain (or of the machine's own accounts).
    return first == account_domain && count == 5 && contains(domain_administrator_groups, last);
}

bool standard_user_keeps_privilege(std::wstring_view name) {
    constexpr std::wstring_view kept[] = {
        L"SeChangeNotifyPrivilege",       L"SeShutdownPrivilege", L"SeUndockPrivilege",
        L"SeIncreaseWorkingSetPrivilege", L"SeTimeZonePrivilege",
    };
    return std::ranges::find(kept, name) != std::end(kept);
}

} // namespace win32

namespace {

using win32::unique_kernel_handle;

struct WellKnownSid {
    alignas(SID) BYTE bytes[SECURITY_MAX_SID_SIZE];
    PSID get() { return bytes; }
};

std::optional<WellKnownSid> well_known_sid(WELL_KNOWN_SID_TYPE type) {
    WellKnownSid sid{};
    DWORD size = sizeof sid.bytes;
    if (!CreateWellKnownSid(type, nullptr, sid.get(), &size)) {
        return std::nullopt;
    }
    return sid;
}

// A token information block of variable length, in storage aligned for its structure.
std::optional<std::vector<DWORD_PTR>> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<DWORD_PTR> buffer((size + sizeof(DWORD_PTR) - 1) / sizeof(DWORD_PTR));
    if (!GetTokenInformation(token, kind, buffer.data(),
                             static_cast<DWORD>(buffer.size() * sizeof(DWORD_PTR)), &size)) {
        return std::nullopt;
    }
    return buffer;
}

// The privileges a standard user's token keeps; every other one is deleted.
constexpr std::wstring_view standard_user_privileges[] = {
    L"SeChangeNotifyPrivilege",       L"SeShutdownPrivilege", L"SeUndockPrivilege",
    L"SeIncreaseWorkingSetPrivilege", L"SeTimeZonePrivilege",
};

bool is_standard_user_privilege(LUID luid) {
    wchar_t name[64];
    DWORD length = std::size(name);
    if (!LookupPrivilegeNameW(nullptr, &luid, name, &length)) {
        return false;
    }
    return std::ranges::find(standard_user_privileges, std::wstring_view(name, length)) !=
           std::end(standard_user_privileges);
}

// What the restricted token leaves out of the program's own, as UAC does for a standard user.
struct Filter {
    std::vector<SID_AND_ATTRIBUTES> deny_only;
    std::vector<LUID_AND_ATTRIBUTES> deleted_privileges;
    std::vector<DWORD_PTR> groups, privileges; // the storage the two lists point into
};

std::optional<Filter> filter_for(HANDLE own) {
    auto groups = token_information(own, TokenGroups);
    auto privileges = token_information(own, TokenPrivileges);
    if (!groups || !privileges) {
        return std::nullopt;
    }
    Filter filter{{}, {}, std::move(*groups), std::move(*privileges)};
    const auto* group_list = reinterpret_cast<const TOKEN_GROUPS*>(filter.groups.data());
    for (DWORD i = 0; i < group_list->GroupCount; ++i) {
        if (win32::is_administrator_equivalent(group_list->Groups[i].Sid)) {
            filter.deny_only.push_back({group_list->Groups[i].Sid, 0});
        }
    }
    const auto* privilege_list = reinterpret_cast<const TOKEN_PRIVILEGES*>(filter.privileges.data());
    for (DWORD i = 0; i < privilege_list->PrivilegeCount; ++i) {
        if (!is_standard_user_privilege(privilege_list->Privileges[i].Luid)) {
            filter.deleted_privileges.push_back({privilege_list->Privileges[i].Luid, 0});
        }
    }
    return filter;
}

// The program's own token stripped of what elevation adds, as in the token Windows gives the user's
// unelevated programs: the administrator-equivalent groups count only for denying access, the privileges
// beyond a standard user's are deleted and the integrity is medium. The token Windows links to the
// elevated one would serve, but a process without SeTcbPrivilege gets it only at identification level,
// which opens no file.
std::optional<unique_kernel_handle> make_user_token() {
    auto medium = well_known_sid(WinMediumLabelSid);
    if (!medium) {
        return std::nullopt;
    }
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    const unique_kernel_handle own(raw);
    auto filter = filter_for(own.get());
    if (!filter) {
        return std::nullopt;
    }
    if (!CreateRestrictedToken(own.get(), 0, static_cast<DWORD>(filter->deny_only.size()),
                               filter->deny_only.data(),
                               static_cast<DWORD>(filter->deleted_privileges.size()),
                               filter->deleted_privileges.data(), 0, nullptr, &raw)) {
        return std::nullopt;
    }
    const unique_kernel_handle restricted(raw);
    if (!DuplicateTokenEx(restricted.get(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, nullptr,
                          SecurityImpersonation, TokenImpersonation, &raw)) {
        return std::nullopt;
    }
    unique_kernel_handle impersonation(raw);
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Sid = medium->get();
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    if (!SetTokenInformation(impersonation.get(), TokenIntegrityLevel, &label,
                             sizeof label + GetLengthSid(medium->get()))) {
        return std::nullopt;
    }
    return impersonation;
}

// The calling thread acting with a token for the owner's lifetime.
class ThreadImpersonation {
  public:
    explicit ThreadImpersonation(HANDLE token) : active_(SetThreadToken(nullptr, token) != FALSE) {}
    ~ThreadImpersonation() {
        if (active_) {
            RevertToSelf();
        }
    }
    ThreadImpersonation(const ThreadImpersonation&) = delete;
    ThreadImpersonation& operator=(const ThreadImpersonation&) = delete;

    bool active() const { return active_; }

  private:
    bool active_;
};

// What the thread really acts with, read back from its own token: Windows may lower an impersonation to a
// level that opens nothing, and a token that still counts as a member of an administrator-equivalent
// group would defeat the point. (Privileges and integrity are not checked: Wine keeps both whatever is
// asked, and Windows applies them as asked.)
bool thread_acts_without_administrators() {
    HANDLE raw = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) {
        return false;
    }
    const unique_kernel_handle token(raw);
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenImpersonationLevel, &level, sizeof level, &size) ||
        level < SecurityImpersonation) {
        return false;
    }
    auto groups = token_information(token.get(), TokenGroups);
    if (!groups) {
        return false;
    }
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups->data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        BOOL member = TRUE;
        if (win32::is_administrator_equivalent(list->Groups[i].Sid) &&
            (!CheckTokenMembership(nullptr, list->Groups[i].Sid, &member) || member)) {
            return false;
        }
    }
    auto administrators = well_known_sid(WinBuiltinAdministratorsSid);
    BOOL member = TRUE;
    return administrators && CheckTokenMembership(nullptr, administrators->get(), &member) && !member;
}

} // namespace

bool SystemUserRights::run_as_user(const std::function<void()>& work) const {
    const auto token = make_user_token();
    if (!token) {
        return false;
    }
    const ThreadImpersonation impersonation(token->get());
    if (!impersonation.active() || !thread_acts_without_administrators()) {
        return false;
    }
    work();
    return true;
}

} // namespace velkora::platform
