/*
 * Sweeps a folder for temporary files whose writer process has gone. A name qualifies when it is
 * prefix, then the writer's decimal process number, then a suffix the caller's predicate accepts.
 * is_running decides whether that writer might still be saving.
 */
#include "platform/posix/leftover_files.hpp"

#include "platform/file_system.hpp"
#include "platform/posix/fd.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velkora::platform::posix {
namespace {

// The decimal process number at the start of `text`, and what follows it; nullopt without digits.
std::optional<std::pair<pid_t, std::string_view>> leading_pid(std::string_view text) {
    // For example, "1234.tmp" gives 1234 and ".tmp". "0.tmp" and ".tmp" give nullopt, the first
    // because 0 is no writer.
    std::size_t digits = 0;
    long long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Checked after each digit, so value stays far inside long long: at most the pid_t maximum
        // times 10 plus 9.
        if (value > std::numeric_limits<pid_t>::max()) {
            return std::nullopt;
        }
        ++digits;
    }
    // A name of digits only still qualifies, with an empty rest for the suffix predicate to judge.
    if (digits == 0 || value == 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<pid_t>(value), text.substr(digits)};
}

// kill with signal 0 only probes. EPERM means the process exists but belongs to someone else, so
// it counts as running. This process counts as not running, so its own leftovers are removed as
// well.
bool is_running(pid_t pid) {
    return pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

void remove_leftovers(int folder_fd, std::string_view prefix, const TemporarySuffix& is_own_suffix) {
    // A fresh descriptor for the same folder is opened because fdopendir takes ownership of the
    // one it is given, and the caller's folder_fd must stay open and usable for fstatat and
    // unlinkat below.
    unique_fd listing_fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing_fd) {
        return;
    }
    unique_handle<DirStreamTraits> listing(::fdopendir(listing_fd.get()));
    if (!listing) {
        return;
    }
    // Released only after fdopendir has succeeded. If fdopendir fails, listing_fd still closes the
    // descriptor on return.
    listing_fd.release(); // the stream owns it now
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        const auto writer = name.starts_with(prefix) ? leading_pid(name.substr(prefix.size())) : std::nullopt;
        // The predicate is asked before the liveness check, so kill is sent only for names that
        // fully match the pattern.
        if (!writer || !is_own_suffix(writer->second) || is_running(writer->first)) {
            continue;
        }
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW inspects the entry itself, so a link or folder is never removed.
        // unlinkat with flags 0 removes only a non-directory.
        if (::fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            ::unlinkat(folder_fd, entry->d_name, 0);
        }
    }
}

} // namespace velkora::platform::posix
