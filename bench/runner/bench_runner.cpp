// Prints the median time to run `true` through run_program and through a bare posix_spawn +
// waitpid, interleaved so both see the same machine, and the ratio of the two.

#include "platform/process.hpp"
#include "system/runner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Gives `true` 50 untimed warm-up rounds through each route, then times runs rounds, each doing
// run_program first and the bare spawn second. Any failed run stops the program, so medians only
// cover successful spawns. The bare route passes this process's environ.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // Takes the upper middle and does not average: 4 sorted samples give index 2, the third. runs
    // is at least 1, so samples is never empty.
    return samples[samples.size() / 2];
}

bool run_through_runner() {
    return velkora::system::run_program("true", {}).has_value();
}

bool run_bare(const char* path) {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    // Success needs waitpid to reap this child and a normal exit with status 0; a child killed by
    // a signal fails.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class Run> double timed(Run run) {
    const auto start = Clock::now();
    if (!run()) {
        std::fprintf(stderr, "bench_runner: a run failed\n");
        std::exit(1);
    }
    return microseconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, which max raises to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const auto found = velkora::platform::find_program("true");
    if (!found) {
        std::fprintf(stderr, "bench_runner: no `true` on PATH\n");
        return 1;
    }
    // posix_spawn does not search PATH, so the bare route needs this full path.
    const std::string path = found->string();
    for (int k = 0; k < 50; ++k) { // warm-up: page cache, allocator
        timed(run_through_runner);
        timed([&] { return run_bare(path.c_str()); });
    }
    std::vector<double> runner, bare;
    for (int k = 0; k < runs; ++k) {
        runner.push_back(timed(run_through_runner));
        bare.push_back(timed([&] { return run_bare(path.c_str()); }));
    }
    const double runner_median = median(runner);
    const double bare_median = median(bare);
    std::printf("child: %s, %d runs each, interleaved\n", path.c_str(), runs);
    std::printf("run_program           median %8.1f us\n", runner_median);
    std::printf("posix_spawn + waitpid median %8.1f us\n", bare_median);
    std::printf("ratio %.2f\n", runner_median / bare_median);
    return 0;
}
