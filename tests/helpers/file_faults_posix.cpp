/*
 * Interposes read, fsync and close. The definitions at the bottom are found ahead of the C
 * library's, check one shared Armed record under one mutex, and either fail with the armed errno
 * or pass the call on to the next definition from dlsym(RTLD_NEXT). The RAII classes only set and
 * clear fields of that record, so each kind of fault names one target at a time: a second live
 * object of the same class takes over the target, and the first one's destructor clears it for
 * both. Targets are matched by device and inode, and the path is stat'ed again on every call, so a
 * file replaced at the same path still matches.
 */
#include "helpers/file_faults.hpp"

#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velkora::testing {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// An empty optional disarms a fault, while recording and synced collect the folder IDs seen while
// a FolderSyncRecorder lives.
struct Armed {
    std::optional<std::filesystem::path> read_file;
    int read_error = 0;
    std::optional<std::filesystem::path> sync_folder;
    int sync_error = 0;
    bool recording = false;
    std::set<FileId> synced;
    std::optional<std::filesystem::path> counted_file;
    std::size_t closes = 0;
};

// Function-local statics are built on first use, so a hooked call made before main still finds the
// mutex and the state.
std::mutex& armed_mutex() {
    static std::mutex mutex;
    return mutex;
}

Armed& armed() {
    static Armed state;
    return state;
}

std::optional<FileId> id_of_path(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

std::optional<FileId> id_of_fd(int fd, bool* folder = nullptr) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    if (folder != nullptr) {
        *folder = S_ISDIR(status.st_mode);
    }
    return FileId{status.st_dev, status.st_ino};
}

template <class Call> Call next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// The error a call on `fd` is to fail with, 0 for none.
int read_fault(int fd) {
    const std::lock_guard held(armed_mutex());
    const Armed& state = armed();
    if (!state.read_file) {
        return 0;
    }
    const auto file = id_of_fd(fd);
    // If either the descriptor or the armed path cannot be stat'ed, the comparison fails and the
    // call goes through unchanged.
    return file && file == id_of_path(*state.read_file) ? state.read_error : 0;
}

int sync_fault(int fd) {
    const std::lock_guard held(armed_mutex());
    Armed& state = armed();
    if (!state.sync_folder && !state.recording) {
        return 0;
    }
    bool folder = false;
    const auto file = id_of_fd(fd, &folder);
    // Only directories count, so an fsync of a regular file is neither recorded nor failed.
    if (!file || !folder) {
        return 0;
    }
    if (state.recording) {
        state.synced.insert(*file);
    }
    return state.sync_folder && file == id_of_path(*state.sync_folder) ? state.sync_error : 0;
}

void count_close(int fd) {
    const std::lock_guard held(armed_mutex());
    Armed& state = armed();
    if (!state.counted_file) {
        return;
    }
    const auto file = id_of_fd(fd);
    if (file && file == id_of_path(*state.counted_file)) {
        ++state.closes;
    }
}

} // namespace

FailingReads::FailingReads(std::filesystem::path file, int error) {
    const std::lock_guard held(armed_mutex());
    armed().read_file = std::move(file);
    armed().read_error = error;
}

FailingReads::~FailingReads() {
    const std::lock_guard held(armed_mutex());
    armed().read_file.reset();
}

FailingFolderSyncs::FailingFolderSyncs(std::filesystem::path folder, int error) {
    const std::lock_guard held(armed_mutex());
    armed().sync_folder = std::move(folder);
    armed().sync_error = error;
}

FailingFolderSyncs::~FailingFolderSyncs() {
    const std::lock_guard held(armed_mutex());
    armed().sync_folder.reset();
}

FolderSyncRecorder::FolderSyncRecorder() {
    const std::lock_guard held(armed_mutex());
    armed().recording = true;
    armed().synced.clear();
}

FolderSyncRecorder::~FolderSyncRecorder() {
    const std::lock_guard held(armed_mutex());
    armed().recording = false;
}

// A folder that no longer exists has no ID, so it reports false.
bool FolderSyncRecorder::synced(const std::filesystem::path& folder) const {
    const auto id = id_of_path(folder);
    const std::lock_guard held(armed_mutex());
    return id && armed().synced.contains(*id);
}

FileCloseCounter::FileCloseCounter(std::filesystem::path file) {
    const std::lock_guard held(armed_mutex());
    armed().counted_file = std::move(file);
    armed().closes = 0;
}

FileCloseCounter::~FileCloseCounter() {
    const std::lock_guard held(armed_mutex());
    armed().counted_file.reset();
}

std::size_t FileCloseCounter::closes() const {
    const std::lock_guard held(armed_mutex());
    return armed().closes;
}

} // namespace velkora::testing

// The program's own calls land here first.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    // Looked up once, on the first call; RTLD_NEXT skips this definition and finds the next one in
    // load order.
    static const Read real = velkora::testing::next<Read>("read");
    if (const int error = velkora::testing::read_fault(fd); error != 0) {
        errno = error;
        return -1;
    }
    return real(fd, buffer, size);
}

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync real = velkora::testing::next<Fsync>("fsync");
    if (const int error = velkora::testing::sync_fault(fd); error != 0) {
        errno = error;
        return -1;
    }
    return real(fd);
}

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const Close real = velkora::testing::next<Close>("close");
    // The close is counted before the real close runs, while fstat can still describe the
    // descriptor.
    velkora::testing::count_close(fd);
    return real(fd);
}
