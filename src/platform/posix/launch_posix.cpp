/*
 * Starts two kinds of detached program on Linux: the desktop's opener for a web address, and a
 * fresh copy of the running executable. Both go through spawn, which inherits this process's
 * environment and returns the child's process number.
 */
#include "platform/launch.hpp"
#include "platform/posix/errno_map.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velkora::platform {
namespace {

// search_path chooses posix_spawnp, which looks program up in PATH. Otherwise program must be a
// path. Both calls return their error number rather than setting errno.
OsResult<pid_t> spawn(const char* program, char* const argv[], bool search_path) {
    pid_t pid = 0;
    const int error = search_path ? posix_spawnp(&pid, program, nullptr, nullptr, argv, environ)
                                  : posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        return os_failure("posix_spawn", win_error_from_errno(error));
    }
    return pid;
}

} // namespace

OsResult<void> open_web_address(const std::string& address) {
    if (!is_openable_web_address(address)) {
        return os_failure("open_web_address", win_error::invalid_parameter);
    }
    // A local string supplies a writable argv[0]. The address is passed as a single argument, with
    // no shell in between, so its characters are never interpreted.
    std::string program = "xdg-open";
    std::array<char*, 3> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
    auto pid = spawn("xdg-open", argv.data(), true);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    // xdg-open returns quickly; reap it off the caller's thread so no zombie is left.
    std::thread([child = *pid] { waitpid(child, nullptr, 0); }).detach();
    return {};
}

OsResult<void> start_self_again() {
    std::array<char, PATH_MAX> path{};
    // The array is zeroed and readlink is given one byte less than its size, so the byte after the
    // link text stays 0 and path.data() is always terminated.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length < 0) {
        return os_failure("readlink", win_error_from_errno(errno));
    }
    // The new copy gets no arguments beyond its own path and is not waited for here.
    std::array<char*, 2> argv{path.data(), nullptr};
    auto pid = spawn(path.data(), argv.data(), false);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    return {};
}

} // namespace velkora::platform
