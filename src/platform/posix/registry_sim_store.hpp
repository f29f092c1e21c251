#pragma once

// The simulated registry's one global state (it stands for the operating system's): both hives,
// where they are persisted, and the test hooks. Every access holds its mutex.

#include "base/json.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/registry_sim_tree.hpp"
#include "platform/registry.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velkora::platform::posix {

struct SimHooks {
    std::vector<std::pair<RegRoot, std::u16string>> denied_keys; // folded paths
    std::uint32_t writes_until_failure = 0;                      // 0: no failure pending
    std::uint32_t failure_code = 0;
    std::optional<bool> administrator; // unset: the process's own rights decide
};

struct SimState {
    std::shared_ptr<SimKey> current_user;
    std::shared_ptr<SimKey> local_machine;
    std::optional<std::filesystem::path> folder; // unset: the user's state folder
    bool loaded = false;
    bool unreadable_file = false;        // the loaded file was not one of ours: kept aside at the next write
    std::optional<OsError> load_failure; // the last load could not read the file: nothing is loaded
    SimHooks hooks;

    const std::shared_ptr<SimKey>& hive(RegRoot root) const {
        return root == RegRoot::CurrentUser ? current_user : local_machine;
    }
};

class LockedSim {
  public:
    LockedSim();
    SimState& operator*() { return state_; }
    SimState* operator->() { return &state_; }

  private:
    std::unique_lock<std::mutex> lock_;
    SimState& state_;
};

// The lock and the state, loaded (or seeded on first run) when it was not yet; when the file could not be
// read, the state is not loaded and `load_failure` says why.
LockedSim lock_loaded_sim();
// The lock and the state as they stand, nothing loaded.
LockedSim lock_sim();

std::filesystem::path registry_file(const SimState& state);
// Rewrites the registry file whole: a temporary file in the same folder, flushed, then renamed, and the
// folder synced, so a crash leaves the old file or the new one. A file that was not one of ours when it was
// loaded is kept aside as registry.json.unreadable-<UTC time> once the new one is flushed, before it is put
// in place; when that fails nothing is written. Limits:
// each process loads the file once, so of two programs running at the same time the last one to write
// wins.
OsResult<void> persist(SimState& state);

// Fills both hives with what a typical Windows 11 gaming PC holds for the keys the program reads.
void seed_typical_pc(SimKey& current_user, SimKey& local_machine);

Json hive_to_json(const SimKey& hive);
// nullopt when the document is not one this store wrote.
std::optional<std::shared_ptr<SimKey>> hive_from_json(const Json& document);

} // namespace velkora::platform::posix
