// The machine-wide lock on Linux: an open-file-description lock on a file beside the simulated
// registry's file. It belongs to the open file, not to the process, so two opens in one process
// exclude each other too, and closing the file (or the process ending) releases it.

#include "platform/machine_lock.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/registry_sim_store.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace velkora::platform {

struct MachineLockFile {
    posix::unique_fd fd;
};

void MachineLockFileRelease::operator()(MachineLockFile* file) const noexcept {
    delete file;
}

namespace {

constexpr const char* lock_file_name = "machine.lock";

std::unexpected<OsError> file_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

OsResult<posix::unique_fd> open_lock_file() {
    const std::filesystem::path folder = posix::registry_file(*posix::lock_sim()).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return os_failure("mkdir", win_error_from_errno(error.value()));
    }
    // Never through a link, and never blocking on a FIFO planted under the name.
    posix::unique_fd fd(::open((folder / lock_file_name).c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd) {
        return file_failure("open");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return file_failure("fstat");
    }
    if (!S_ISREG(status.st_mode)) {
        return os_failure("open", win_error::access_denied);
    }
    return fd;
}

} // namespace

OsResult<HeldMachineLockFile> lock_machine_file(std::chrono::steady_clock::time_point deadline) {
    auto fd = open_lock_file();
    if (!fd) {
        return std::unexpected(fd.error());
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET; // from 0 to the end, however long the file grows; l_pid stays 0
    // F_OFD_SETLKW cannot be bounded: the lock is tried, and tried again after a pause that grows.
    auto pause = std::chrono::milliseconds(1);
    while (::fcntl(fd->get(), F_OFD_SETLK, &whole) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EACCES) {
            return file_failure("fcntl");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return os_failure("fcntl", win_error::timeout);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return HeldMachineLockFile(new MachineLockFile{std::move(*fd)});
}

} // namespace velkora::platform
