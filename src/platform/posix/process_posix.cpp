/*
 * Finds helper programs and runs them to completion on Linux, capturing what they write.
 * find_program searches the executable's own folder first, then each absolute folder of the
 * standard path. run_child builds the child's environment, starts the child with standard input
 * from the null device and its two outputs on pipes, reads both pipes to their ends, and only then
 * waits for the exit. Reading before waiting keeps a child that fills a pipe from blocking
 * forever. ended_child combines the output, the exit code and any read failure.
 */
#include "platform/child_environment.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/standard_path.hpp"
#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkora::platform {
namespace {

using posix::unique_fd;

std::unexpected<OsError> errno_failure(const char* call, int error_number) {
    return os_failure(call, win_error_from_errno(error_number));
}

// Returns an empty string when /proc/self/exe cannot be read, and find_program skips an empty
// folder.
std::string own_folder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// For example, "/usr/bin::bin:/bin" yields "/usr/bin" and "/bin". The empty entry and "bin" are
// dropped.
std::vector<std::string> path_entries() {
    std::vector<std::string> entries;
    const std::string value = posix::standard_path();
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // An empty or relative entry would name the current folder (or one below it), never searched.
        if (const std::string_view entry = rest.substr(0, colon); entry.starts_with('/')) {
            entries.emplace_back(entry);
        }
        // A trailing colon ends the loop with an empty rest, so it adds no entry.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return entries;
}

// Child ends are made close-on-exec by pipe2 itself, so no other child can inherit them and no
// process-wide lock is needed around starting a child here. posix_spawn's dup2 onto 1 and 2 clears
// the flag for the copies the child keeps.
struct Pipe {
    // The read end, ends[0], which this process keeps.
    unique_fd runner_end;
    unique_fd child_end;
};

// Both ends are owned at once, so a failure later in start_child closes them.
OsResult<Pipe> create_pipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        return errno_failure("pipe2", errno);
    }
    return Pipe{unique_fd(ends[0]), unique_fd(ends[1])};
}

// Wraps the file-action list so it is destroyed on every return path. Copying is deleted because
// destroying the same list twice is not allowed.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // The child's standard input from the null device, its two outputs into the pipes.
    int redirect(int out, int err) {
        if (const int failed =
                posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
            return failed;
        }
        if (const int failed = posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO)) {
            return failed;
        }
        return posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    }

  private:
    posix_spawn_file_actions_t actions_{};
};

// The child's process number and the runner's read ends of its output and error pipes.
struct StartedChild {
    pid_t pid = 0;
    unique_fd out;
    unique_fd err;
};

// When this returns, the out and err Pipe objects go out of scope and close the child ends in this
// process. Without that, the pipes would never report end-of-file and collect would wait forever.
OsResult<StartedChild> start_child(const std::filesystem::path& path, std::string_view name,
                                   const std::vector<std::string>& args,
                                   const ChildEnvironment& environment) {
    auto out = create_pipe();
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = create_pipe();
    if (!err) {
        return std::unexpected(err.error());
    }
    SpawnActions actions;
    if (const int failed = actions.redirect(out->child_end.get(), err->child_end.get()); failed != 0) {
        return errno_failure("posix_spawn_file_actions", failed);
    }
    // argv[0] is the given name, while path names the file actually run. texts and variables hold
    // the strings that argv and envp point into.
    std::string first(name);
    std::vector<std::string> texts = args;
    std::vector<char*> argv{first.data()};
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // The child gets only these entries, not this process's own environment.
    std::vector<std::string> variables = environment.entries();
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), envp.data());
        error != 0) {
        return errno_failure("posix_spawn", error);
    }
    // Process numbers are not kept when posix_spawn fails, and the two pipe creations each return
    // early, so no descriptor or child leaks on failure.
    return StartedChild{pid, std::move(out->runner_end), std::move(err->runner_end)};
}

// Refers to a descriptor and a string owned by the caller. Resetting fd here closes the caller's
// pipe end.
struct Stream {
    unique_fd& fd;
    std::string& sink;
};

// Reads both pipes to their ends with poll. A failure ends reading (closing a pipe tells the
// child, so it never blocks on it) and the first one is answered once the child has been waited for.
std::optional<OsError> collect(std::array<Stream, 2> streams) {
    // Each round polls only the pipes still open, which are compacted into the first count slots,
    // so polled_streams[k] matches polled[k].
    std::array<char, 64 * 1024> chunk{};
    std::optional<OsError> failure;
    for (;;) {
        std::array<pollfd, 2> polled{};
        std::array<Stream*, 2> polled_streams{};
        nfds_t count = 0;
        for (Stream& stream : streams) {
            if (stream.fd) {
                polled_streams[count] = &stream;
                polled[count++] = pollfd{stream.fd.get(), POLLIN, 0};
            }
        }
        if (count == 0) {
            return failure;
        }
        // The timeout is -1: the call waits until a pipe has data or is closed. A poll failure
        // other than EINTR closes both pipes and is returned in place of any earlier read failure.
        if (poll(polled.data(), count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            for (Stream& stream : streams) {
                stream.fd.reset();
            }
            return OsError{"poll", win_error_from_errno(errno)};
        }
        // Any event counts, so a hang-up is also read. It returns 0, and that end is closed.
        for (nfds_t k = 0; k < count; ++k) {
            if (polled[k].revents == 0) {
                continue;
            }
            Stream& stream = *polled_streams[k];
            // At most 64 KiB per pipe per round. A pipe with more waiting is read again in the
            // next round.
            const ssize_t got = read(stream.fd.get(), chunk.data(), chunk.size());
            if (got > 0) {
                stream.sink.append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0) {
                stream.fd.reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                if (!failure) {
                    failure = OsError{"read", win_error_from_errno(errno)};
                }
                stream.fd.reset();
            }
        }
    }
}

// Retries only on EINTR, and reaps the child, so no zombie is left.
OsResult<std::uint32_t> wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno_failure("waitpid", errno);
        }
    }
    // A normal exit gives its status from 0 to 255. A signal gives 128 plus the signal number, for
    // example 137 for SIGKILL, 9.
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    // Ended by a signal: the shell's convention, never 0.
    return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

} // namespace

// Returns the first folder holding an entry with that name. stat follows links, and the type or
// permissions of the entry are not checked.
std::optional<std::filesystem::path> find_program(std::string_view name) {
    // The executable's own folder comes first, so a program shipped beside it wins over one found
    // on the standard path.
    std::vector<std::string> folders{own_folder()};
    for (std::string& entry : path_entries()) {
        folders.push_back(std::move(entry));
    }
    for (const std::string& folder : folders) {
        const std::string candidate =
            folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
        struct stat info {};
        // Skips an empty folder, which is what own_folder returns on failure, so no relative name
        // is ever tried.
        if (!folder.empty() && stat(candidate.c_str(), &info) == 0) {
            return std::filesystem::path(candidate);
        }
    }
    return std::nullopt;
}

// A spawn failure returns before any child exists. Once started, the child is always both
// collected and waited for before the result is formed.
OsResult<ChildOutput> run_child(const std::filesystem::path& path, std::string_view name,
                                const std::vector<std::string>& args) {
    // Built before the child starts, so an environment failure leaves no process behind.
    const auto environment = child_environment();
    if (!environment) {
        return std::unexpected(environment.error());
    }
    auto child = start_child(path, name, args, *environment);
    if (!child) {
        return std::unexpected(child.error());
    }
    ChildOutput output;
    // The child is waited for on every path, so none is left behind unreaped.
    const std::optional<OsError> read_failure =
        collect({Stream{child->out, output.out}, Stream{child->err, output.err}});
    return ended_child(std::move(output), wait_for_exit(child->pid), read_failure);
}

} // namespace velkora::platform
