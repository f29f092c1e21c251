#pragma once

// Work done with the signed-in user's own rights rather than the program's elevated ones: what the
// cleanup deletes with in the folders that the user owns, so a link planted there can lead it nowhere
// that the user could not delete anyway.

#include <functional>

namespace velkora::platform {

class UserRights {
  public:
    virtual ~UserRights() = default;

    // Runs work on the calling thread with the user's own rights and answers true; answers false, without
    // running it, when no such rights can be had.
    virtual bool run_as_user(const std::function<void()>& work) const = 0;
};

// This system's. Windows: a copy of the program's own token filtered as UAC filters a standard user's
// (the administrator-equivalent groups for denying only, the privileges beyond a standard user's deleted,
// medium integrity), checked once the calling thread impersonates it (an impersonation level that opens
// files, no administrator-equivalent group left) and impersonated for the work's length. Linux, where
// nothing elevates the program: its own rights, which are its user's, unless it runs set-user-ID or was
// started by sudo or pkexec for someone else, when there are none to be had.
class SystemUserRights final : public UserRights {
  public:
    bool run_as_user(const std::function<void()>& work) const override;
};

} // namespace velkora::platform
