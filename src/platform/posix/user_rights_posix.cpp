#include "platform/user_rights.hpp"

#include <unistd.h>

namespace velkora::platform {

// Root has no lesser identity of the user's to take on here (who asked for it is hostile input), so it
// answers none and the cleanup keeps to the folders that are not links.
bool SystemUserRights::run_as_user(const std::function<void()>& work) const {
    if (::geteuid() == 0) {
        return false;
    }
    work();
    return true;
}

} // namespace velkora::platform
