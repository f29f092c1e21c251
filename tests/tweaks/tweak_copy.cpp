// Another copy of the program, as far as its tweaks go, for the tests of copies running at once. On
// Linux it uses the simulated registry of the folder it is given and the backup file of the APPDATA it
// is given, since a child gets no APPDATA of its parent; on Windows both are "-": the registry is the
// machine's, and the backup folder the user's known folder.
//
//   tweak_copy <ready file> <go file> <registry folder> <appdata> apply <id>...
//       creates the ready file, waits for the go file, then applies each id in turn and prints one
//       line per id, "<id> ok" or "<id> <error>"; exits 1 when any failed.
//   tweak_copy <ready file> <go file> <registry folder> <appdata> revert <id>...
//       the same with reverts.
//   tweak_copy <ready file> <go file> <registry folder> <appdata> hold
//       takes the tweak lock, creates the ready file and holds the lock until the go file exists.

#include "tweaks/engine.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace {

void wait_for(const std::filesystem::path& file) {
    while (!std::filesystem::exists(file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void create(const std::filesystem::path& file) {
    std::ofstream{file};
}

int run(const std::vector<std::string>& ids, bool revert) {
    int status = 0;
    for (const std::string& id : ids) {
        const auto applied = revert ? velkora::tweaks::revert_by_id(id) : velkora::tweaks::apply_by_id(id);
        std::printf("%s %s\n", id.c_str(), applied ? "ok" : applied.error().text.c_str());
        status |= applied ? 0 : 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "tweak_copy: ready, go, registry folder, appdata and a mode are needed\n");
        return 2;
    }
    const std::filesystem::path ready = argv[1];
    const std::filesystem::path go = argv[2];
    const std::string mode = argv[5];
#ifndef _WIN32
    velkora::platform::testing::use_registry_folder(argv[3]);
    velkora::platform::testing::act_as_administrator(true);
    ::setenv("APPDATA", argv[4], 1);
#endif
    if (mode == "hold") {
        const auto held = velkora::tweaks::tweak_lock();
        if (!held) {
            std::fprintf(stderr, "tweak_copy: %s\n", held.error().text.c_str());
            return 1;
        }
        create(ready);
        wait_for(go);
        return 0;
    }
    create(ready);
    wait_for(go);
    return run(std::vector<std::string>(argv + 6, argv + argc), mode == "revert");
}
