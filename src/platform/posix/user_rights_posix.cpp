/*
 * run_as_user runs the work only when the program's rights are its user's, judged from the real
 * and effective user ids and from whether sudo or pkexec started it, and answers whether the work
 * ran.
 */
#include "platform/posix/user_rights_posix.hpp"

#include "platform/user_rights.hpp"

#include <cstdlib>
#include <unistd.h>

namespace velkora::platform {
namespace posix {

bool own_rights_are_the_users(uid_t real, uid_t effective, bool started_for_another_user) {
    if (real != effective) {
        return false;
    }
    // A non-root effective id passes; root passes only when it was not started on behalf of
    // another user.
    return effective != 0 || !started_for_another_user;
}

} // namespace posix

namespace {

bool started_for_another_user() {
    // Only the presence of the variables is checked, never their values.
    return std::getenv("SUDO_UID") != nullptr || std::getenv("PKEXEC_UID") != nullptr;
}

} // namespace

bool SystemUserRights::run_as_user(const std::function<void()>& work) const {
    if (!posix::own_rights_are_the_users(::getuid(), ::geteuid(), started_for_another_user())) {
        return false;
    }
    work();
    return true;
}

} // namespace velkora::platform
