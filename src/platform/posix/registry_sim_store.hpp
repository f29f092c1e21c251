#pragma once

// The simulated registry's one global state (it stands for the operating system's): both hives,
// where they are persisted, and the test hooks. Every access holds its mutex.

#include "base/json.hpp"
#include "platform/machine_lock.hpp"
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
    bool unreadable_file = false;        // the file is not one of ours: kept aside at the next write
    std::optional<OsError> load_failure; // the last load could not read the file: nothing is loaded
    std::string seen_text;               // the file's bytes as last read or written here
    SimHooks hooks;

    const std::shared_ptr<SimKey>& hive(RegRoot root) const {
        return root == RegRoot::CurrentUser ? current_user : local_machine;
    }
};

class LockedSim {
  public:
    LockedSim();
    explicit LockedSim(MachineLock machine);
    SimState& operator*() { return state_; }
    SimState* operator->() { return &state_; }

  private:
    std::optional<MachineLock> machine_; // taken before the mutex, released after it
    std::unique_lock<std::mutex> lock_;
    SimState& state_;
};

// The lock and the state, loaded (or seeded on first run) when it was not yet, and brought up to what the
// file holds now when another program has rewritten it since; when the first load could not read the file,
// the state is not loaded and `load_failure` says why.
LockedSim lock_loaded_sim();
// The same for a change: the machine lock is held from that look at the file to the change's write,
// so that no other copy of the program writes in between and loses it.
OsResult<LockedSim> lock_sim_for_change();
// The lock and the state as they stand, nothing loaded.
LockedSim lock_sim();

std::filesystem::path registry_file(const SimState& state);
// Rewrites the registry file whole: a temporary file in the same folder, flushed, then renamed, and the
// folder synced, so a crash leaves the old file or the new one. A file that was not one of ours is kept
// aside as registry.json.unreadable-<UTC time> once the new one is flushed, before it is put in place;
// when that fails nothing is written. Every change calls it under lock_sim_for_change, so no other copy
// writes between its look and this; only the seed of a first run is written without it.
OsResult<void> persist(SimState& state);

// Fills both hives with what a typical Windows 11 gaming PC holds for the keys the program reads.
void seed_typical_pc(SimKey& current_user, SimKey& local_machine);

Json hive_to_json(const SimKey& hive);
// nullopt when the document is not one this store wrote.
std::optional<std::shared_ptr<SimKey>> hive_from_json(const Json& document);

} // namespace velkora::platform::posix
