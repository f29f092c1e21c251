#pragma once

// Whether the program's own rights are its user's on Linux, decided from what the system says.

#include <sys/types.h>

namespace velkora::platform::posix {

// False when the program holds rights its user does not: set-user-ID (real and effective ids differ),
// or root started by sudo or pkexec on behalf of another user (their variables can only ever take the
// rights away, never give them).
bool own_rights_are_the_users(uid_t real, uid_t effective, bool started_for_another_user);

} // namespace velkora::platform::posix
