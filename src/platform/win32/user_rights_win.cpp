#include "platform/user_rights.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

#include <optional>

namespace velkora::platform {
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

// The program's own token stripped of what elevation adds: the Administrators group counts only for
// denying access, every privilege but bypass-traverse is gone, and the integrity is medium, as in the
// token Windows gives the user's unelevated programs. The token Windows links to the elevated one would
// serve, but a process without SeTcbPrivilege gets it only at identification level, which opens no file.
std::optional<unique_kernel_handle> make_user_token() {
    auto administrators = well_known_sid(WinBuiltinAdministratorsSid);
    auto medium = well_known_sid(WinMediumLabelSid);
    if (!administrators || !medium) {
        return std::nullopt;
    }
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    const unique_kernel_handle own(raw);
    SID_AND_ATTRIBUTES deny_only{administrators->get(), 0};
    if (!CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0, nullptr,
                               &raw)) {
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
// level that opens nothing, and a token that still holds the Administrators group would defeat the point.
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
