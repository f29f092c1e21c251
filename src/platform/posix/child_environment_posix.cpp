/*
 * Builds the environment for child processes in the Linux build: a standard PATH, plus HOME,
 * LOGNAME and USER for the effective user. All entries are sorted together. Sweeping left-over
 * temporary folders does nothing in this build.
 */
#include "platform/child_environment.hpp"
#include "platform/posix/standard_path.hpp"

#include <algorithm>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velkora::platform {
OsResult<ChildEnvironment> child_environment() {
    std::vector<std::string> entries = {"PATH=" + posix::standard_path()};
    // The account this process runs as, from the password database rather than HOME and USER.
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    // Where the lookup fails or finds no entry, the child gets PATH alone. An entry too large for
    // the 16 KiB buffer makes getpwuid_r fail, so it is skipped the same way.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        entries.push_back(std::string("HOME=") + found->pw_dir);
        entries.push_back(std::string("LOGNAME=") + found->pw_name);
        entries.push_back(std::string("USER=") + found->pw_name);
    }
    // The order is by whole entry text, so HOME comes before LOGNAME, then PATH, then USER.
    std::ranges::sort(entries);
    return ChildEnvironment(std::move(entries), {}, -1);
}

ChildEnvironment::ChildEnvironment(ChildEnvironment&& other) noexcept
    : entries_(std::move(other.entries_)), temporary_folder_(std::move(other.temporary_folder_)),
      hold_(other.hold_), keep_(other.keep_) {}

ChildEnvironment::~ChildEnvironment() = default;

void remove_left_temporary_folders() {}

} // namespace velkora::platform
