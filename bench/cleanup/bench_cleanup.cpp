// Builds a tree of about 200,000 files in about 5,000 folders, 3 to 6 deep, with a few links, and
// reports the median wall time of several warm-cache runs of each command, interleaved (3 x runs scans,
// runs cleans):
//   scan:  dir_usage over the tree against `du -sb` and against the bare walk, a single-thread
//          descent that fstatats every entry and sums the sizes (file sizes 0 to 64 KiB, set by
//          truncation: the walks read metadata only, so no data needs writing);
//   clean: clean_dir against `rm -rf` and against the bare walk that also unlinkats every file and
//          emptied folder, each on a fresh copy of the tree with empty files and no links (with real
//          data the time goes to the disk's discard, which none of them controls).
// `rm -rf` never stats an entry and `du` may skip what it has seen, so the bare walks, which do what
// the cleanup walks must do and nothing more, are the limit to measure against.
// Usage: bench_cleanup [runs (default 5)] [folder to build the trees in (default: the temporary folder)]

#include "cleanup/folder_walk.hpp"
#include "platform/posix/fd.hpp"
#include "platform/unique_handle.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velkora::cleanup::Counters;

constexpr int folder_count = 5000;
constexpr int file_count = 200000;
constexpr int link_count = 12;
constexpr int max_depth = 6;
constexpr int min_file_depth = 3;

struct Shape {
    std::vector<std::string> folders; // relative paths, parents before children
    std::vector<int> depth;
    std::vector<std::pair<int, std::uint32_t>> files; // folder index, size
    std::vector<std::pair<int, int>> links;           // folder holding the link, folder it points at
};

// The same tree on every call: the seed is fixed.
Shape make_shape() {
    std::mt19937_64 random(20261215);
    Shape shape;
    shape.folders.push_back("");
    shape.depth.push_back(0);
    while (static_cast<int>(shape.folders.size()) <= folder_count) {
        const auto parent = std::uniform_int_distribution<std::size_t>(0, shape.folders.size() - 1)(random);
        if (shape.depth[parent] >= max_depth) {
            continue;
        }
        std::string name = shape.folders[parent];
        name += name.empty() ? "" : "/";
        name += "dir" + std::to_string(shape.folders.size());
        shape.folders.push_back(std::move(name));
        shape.depth.push_back(shape.depth[parent] + 1);
    }
    std::vector<int> deep;
    for (int i = 0; i < static_cast<int>(shape.folders.size()); ++i) {
        if (shape.depth[static_cast<std::size_t>(i)] >= min_file_depth) {
            deep.push_back(i);
        }
    }
    std::uniform_int_distribution<std::size_t> pick_deep(0, deep.size() - 1);
    std::uniform_int_distribution<std::uint32_t> size(0, 64 * 1024);
    for (int i = 0; i < file_count; ++i) {
        shape.files.emplace_back(deep[pick_deep(random)], size(random));
    }
    std::uniform_int_distribution<int> pick_any(1, static_cast<int>(shape.folders.size()) - 1);
    for (int i = 0; i < link_count; ++i) {
        shape.links.emplace_back(pick_any(random), pick_any(random));
    }
    return shape;
}

void fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

void build(const fs::path& root, const Shape& shape, bool with_data_sizes_and_links) {
    fs::create_directories(root);
    for (std::size_t i = 1; i < shape.folders.size(); ++i) {
        if (::mkdir((root / shape.folders[i]).c_str(), 0755) != 0) {
            fail("mkdir");
        }
    }
    std::vector<int> counters(shape.folders.size(), 0);
    for (const auto& [folder, size] : shape.files) {
        const fs::path file = root / shape.folders[static_cast<std::size_t>(folder)] /
                              ("f" + std::to_string(counters[static_cast<std::size_t>(folder)]++));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || (with_data_sizes_and_links && ::ftruncate(fd, size) != 0)) {
            fail("create " + file.string());
        }
        ::close(fd);
    }
    if (with_data_sizes_and_links) {
        for (std::size_t i = 0; i < shape.links.size(); ++i) {
            const auto& [holder, target] = shape.links[i];
            fs::create_directory_symlink(root / shape.folders[static_cast<std::size_t>(target)],
                                         root / shape.folders[static_cast<std::size_t>(holder)] /
                                             ("link" + std::to_string(i)));
        }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its output thrown away; the wall time from start to its end.
double time_program(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        fail("posix_spawnp");
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return elapsed;
}

struct DirStreamTraits {
    using pointer = DIR*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer stream) noexcept { ::closedir(stream); }
};
using unique_dir = velkora::platform::unique_handle<DirStreamTraits>;
using velkora::platform::posix::unique_fd;

// The yardstick: the folder open at `folder`, read depth-first on one thread, every entry fstatat'ed
// without following it; links are skipped like the cleanup walks skip them. With `remove`, every file
// is unlinked and every subfolder too once emptied.
void bare_walk(unique_fd folder, bool remove, Counters& counters) {
    unique_dir stream(::fdopendir(folder.get()));
    if (!stream) {
        return;
    }
    folder.release(); // the stream owns it now
    const int fd = ::dirfd(stream.get());
    while (const dirent* entry = ::readdir(stream.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            unique_fd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child) {
                bare_walk(std::move(child), remove, counters);
                if (remove) {
                    ::unlinkat(fd, name, AT_REMOVEDIR);
                }
            }
        } else if (S_ISREG(info.st_mode) && (!remove || ::unlinkat(fd, name, 0) == 0)) {
            ++counters.files;
            counters.bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
}

// The four walks timed, each as `walk(folder, counters)`.
void usage_walk(const fs::path& folder, Counters& counters) {
    velkora::cleanup::dir_usage(folder.native(), std::nullopt, counters);
}
void clean_walk(const fs::path& folder, Counters& counters) {
    velkora::cleanup::clean_dir(folder.native(), std::nullopt, counters);
}
void bare_usage_walk(const fs::path& folder, Counters& counters) {
    bare_walk(unique_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), false, counters);
}
void bare_clean_walk(const fs::path& folder, Counters& counters) {
    bare_walk(unique_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true, counters);
}

template <class Walk> double time_walk(const fs::path& root, Walk walk, Counters& counters) {
    counters = {};
    const auto start = std::chrono::steady_clock::now();
    walk(root, counters);
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the three in the order that the run's number picks, so that each goes first, second and third
// equally often.
template <class A, class B, class C> void in_turn(int run, A& a, B& b, C& c) {
    switch (run % 3) {
    case 0: a(), b(), c(); break;
    case 1: b(), c(), a(); break;
    default: c(), a(), b(); break;
    }
}

void report(const char* what, const char* ours, const std::vector<double>& our_times, const char* theirs,
            const std::vector<double>& their_times) {
    const double mine = median(our_times);
    const double baseline = median(their_times);
    std::printf("%-6s %-10s %8.1f ms  %8.0f files/s   %-22s %8.1f ms  %8.0f files/s   ratio %.3f\n", what,
                ours, mine * 1e3, file_count / mine, theirs, baseline * 1e3, file_count / baseline,
                mine / baseline);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path base = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                          ("velkora-bench-cleanup-" + std::to_string(::getpid()));
    const Shape shape = make_shape();
    std::printf("tree: %d files in %d folders, depth %d to %d, %d links; medians of %d scans and %d cleans\n",
                file_count, folder_count, min_file_depth, max_depth, link_count, 3 * runs, runs);

    const fs::path tree = base / "tree";
    build(tree, shape, true);
    Counters counters;
    Counters bare_counters;
    time_program({"du", "-sb", tree.string()}); // warm the cache
    time_walk(tree, usage_walk, counters);
    // A scan takes about a second, so it gets three times the runs: the host's noise matters more there.
    // The three take turns at going first.
    const int scan_runs = 3 * runs;
    std::vector<double> du_times, usage_times, bare_usage_times;
    for (int run = 0; run < scan_runs; ++run) {
        const auto time_du = [&] { du_times.push_back(time_program({"du", "-sb", tree.string()})); };
        const auto time_usage = [&] { usage_times.push_back(time_walk(tree, usage_walk, counters)); };
        const auto time_bare = [&] { bare_usage_times.push_back(time_walk(tree, bare_usage_walk, bare_counters)); };
        in_turn(run, time_du, time_usage, time_bare);
    }
    std::printf("dir_usage found %llu files, %llu bytes; the bare walk %llu files, %llu bytes\n",
                static_cast<unsigned long long>(counters.files), static_cast<unsigned long long>(counters.bytes),
                static_cast<unsigned long long>(bare_counters.files),
                static_cast<unsigned long long>(bare_counters.bytes));
    report("scan", "dir_usage", usage_times, "du -sb", du_times);
    report("scan", "dir_usage", usage_times, "fstatat walk", bare_usage_times);
    fs::remove_all(tree);

    std::vector<double> rm_times, clean_times, bare_clean_times;
    const auto check_emptied = [&](const fs::path& folder, const Counters& found, const char* who) {
        if (found.files != file_count || !fs::is_empty(folder)) {
            std::fprintf(stderr, "%s left files behind\n", who);
            std::exit(1);
        }
        fs::remove_all(folder);
    };
    for (int run = 0; run < runs; ++run) {
        const fs::path for_rm = base / "rm";
        const fs::path for_clean = base / "clean";
        const fs::path for_bare = base / "bare";
        build(for_rm, shape, false);
        build(for_clean, shape, false);
        build(for_bare, shape, false);
        ::sync(); // none pays for writing back another's creation
        const auto time_rm = [&] { rm_times.push_back(time_program({"rm", "-rf", for_rm.string()})); };
        const auto time_clean = [&] {
            clean_times.push_back(time_walk(for_clean, clean_walk, counters));
            check_emptied(for_clean, counters, "clean_dir");
        };
        const auto time_bare = [&] {
            bare_clean_times.push_back(time_walk(for_bare, bare_clean_walk, bare_counters));
            check_emptied(for_bare, bare_counters, "the bare walk");
        };
        in_turn(run, time_rm, time_clean, time_bare);
    }
    report("clean", "clean_dir", clean_times, "rm -rf", rm_times);
    report("clean", "clean_dir", clean_times, "fstatat+unlinkat walk", bare_clean_times);
    fs::remove_all(base);
    return 0;
}
