/*
 * Test hooks over the simulated registry's single global state, each taking the same lock the
 * registry code uses. Choosing a folder replaces the whole state, dropping earlier hives and
 * hooks, so the next loading call reads or seeds the file again. Seeding and deleting load the
 * state first, change one hive and then rewrite the whole file, ignoring any persist failure.
 * Denial, write-failure and administrator hooks only take the lock and load nothing.
 */
#include "platform/posix/registry_sim_store.hpp"
#include "platform/registry_testing.hpp"

namespace velkora::platform::testing {
namespace {

void start_over(std::optional<std::filesystem::path> folder) {
    posix::LockedSim sim = posix::lock_sim();
    *sim = posix::SimState{};
    sim->folder = std::move(folder);
}

// A path with no components returns the hive itself; missing components are created.
posix::SimKey& key_at(posix::SimKey& hive, std::u16string_view path) {
    posix::SimKey* key = &hive;
    for (const auto component : posix::path_components(path)) {
        auto child = key->subkey(component);
        key = child ? child.get() : key->add_subkey(component).get();
    }
    return *key;
}

} // namespace

void use_registry_folder(const std::filesystem::path& folder) {
    start_over(folder);
}

void use_user_registry_folder() {
    start_over(std::nullopt);
}

std::filesystem::path registry_file() {
    return posix::registry_file(*posix::lock_sim());
}

void seed_key(RegRoot root, std::u16string_view path) {
    posix::LockedSim sim = posix::lock_loaded_sim();
    if (!sim->loaded) {
        return; // the file could not be read: there is nothing to seed into
    }
    key_at(*sim->hive(root), path);
    (void)posix::persist(*sim);
}

void seed_value(RegRoot root, std::u16string_view path, std::u16string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes) {
    posix::LockedSim sim = posix::lock_loaded_sim();
    if (!sim->loaded) {
        return; // the file could not be read: there is nothing to seed into
    }
    key_at(*sim->hive(root), path).set_value(name, type, std::move(bytes));
    (void)posix::persist(*sim);
}

// Walks to the parent of the last component; a missing key on the way leaves parent null, so
// nothing is removed or written. An empty path returns early rather than touching the hive.
void delete_key(RegRoot root, std::u16string_view path) {
    posix::LockedSim sim = posix::lock_loaded_sim();
    const auto components = posix::path_components(path);
    if (components.empty() || !sim->loaded) {
        return;
    }
    std::shared_ptr<posix::SimKey> parent = sim->hive(root);
    for (std::size_t i = 0; parent && i + 1 < components.size(); ++i) {
        parent = parent->subkey(components[i]);
    }
    if (parent) {
        parent->remove_subkey(components.back());
        (void)posix::persist(*sim);
    }
}

// Stored as folded components joined by single backslashes, the form SimHooks expects; repeated
// calls append duplicates.
void deny_access(RegRoot root, std::u16string_view path) {
    posix::LockedSim sim = posix::lock_sim();
    std::u16string joined;
    for (const auto component : posix::path_components(path)) {
        if (!joined.empty()) {
            joined.push_back(u'\\');
        }
        joined.append(posix::fold_case(component));
    }
    sim->hooks.denied_keys.emplace_back(root, std::move(joined));
}

// An nth of 0 clears any pending failure.
void fail_nth_write(std::uint32_t nth, std::uint32_t code) {
    posix::LockedSim sim = posix::lock_sim();
    sim->hooks.writes_until_failure = nth;
    sim->hooks.failure_code = code;
}

void act_as_administrator(bool administrator) {
    posix::lock_sim()->hooks.administrator = administrator;
}

} // namespace velkora::platform::testing
