/*
 * Finds the per-user state folder, preferring XDG_STATE_HOME, then a home folder from HOME or from
 * the user database for the effective user id, accepting only absolute paths at each step.
 */
#include "platform/posix/user_state_folder.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velkora::platform::posix {
namespace {

bool is_absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); is_absolute(home)) {
        return home;
    }
    // A fixed buffer for the entry's strings; if it is too small the lookup fails and the fallback
    // below is used.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        is_absolute(found->pw_dir)) {
        return found->pw_dir;
    }
    // With no usable home the state folder becomes /.local/state/velkora.
    return "/";
}

} // namespace

std::filesystem::path user_state_folder() {
    if (const char* state_home = std::getenv("XDG_STATE_HOME"); is_absolute(state_home)) {
        return std::filesystem::path(state_home) / "velkora";
    }
    return home_folder() / ".local" / "state" / "velkora";
}

} // namespace velkora::platform::posix
