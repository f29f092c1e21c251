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

// This system's. Windows: a copy of the program's own token with the Administrators group for denying
// only, no privileges and medium integrity, impersonated by the calling thread for the work's length.
// Linux: the program's own rights when it does not run as root (they are the user's already); none as root.
class SystemUserRights final : public UserRights {
  public:
    bool run_as_user(const std::function<void()>& work) const override;
};

} // namespace velkora::platform
