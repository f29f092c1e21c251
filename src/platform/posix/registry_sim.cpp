// The registry seam on Linux: the calls answer from the simulated registry with the error numbers
// Windows gives, and every change is written through to the registry file.

#include "platform/posix/registry_sim_store.hpp"
#include "platform/registry.hpp"

#include <unistd.h>

namespace velkora::platform {

using posix::LockedSim;
using posix::SimKey;
using posix::SimState;

// The state behind one open key handle. The node stays owned by the handle even if the key is
// later deleted from the tree, so later calls see its deleted flag and report key_deleted.
struct RegKey::Impl {
    RegRoot root;
    std::u16string path; // from the root, components joined by one backslash
    // The tree node itself, so calls on the handle skip walking the path again.
    std::shared_ptr<SimKey> node;
    // The rights asked for at open or create time. handle_failure checks each call against them.
    std::uint32_t access;
};

RegKey::RegKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;

namespace {

namespace access_bit {
// Rights bits for the simulated keys. A handle needs the matching bit for each kind of call.
constexpr std::uint32_t query_value = 0x0001;
constexpr std::uint32_t set_value = 0x0002;
constexpr std::uint32_t create_sub_key = 0x0004;
constexpr std::uint32_t enumerate_sub_keys = 0x0008;
constexpr std::uint32_t any_write = set_value | create_sub_key | 0x00010000 /* DELETE */ |
                                    0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */;
} // namespace access_bit

// A test hook may override the answer. Otherwise only an effective user id of 0 counts as an
// administrator.
bool is_administrator(const SimState& state) {
    return state.hooks.administrator.value_or(::geteuid() == 0);
}

// Matching is against the case-folded path, so each entry in denied_keys must already be stored in
// folded form to ever match.
bool is_denied(const SimState& state, RegRoot root, std::u16string_view path) {
    const auto folded = posix::fold_case(path);
    for (const auto& [denied_root, denied_path] : state.hooks.denied_keys) {
        if (denied_root == root && denied_path == folded) {
            return true;
        }
    }
    return false;
}

// A machine-wide key asked for with any write right needs administrator rights.
bool refuses_access(const SimState& state, RegRoot root, std::uint32_t access) {
    // A LocalMachine key opened only with query_value passes for anyone, because that bit is
    // outside any_write.
    return root == RegRoot::LocalMachine && (access & access_bit::any_write) != 0 && !is_administrator(state);
}

// For example, join(u"", u"A") gives "A", and join(u"A", u"B") gives "A\B". The root itself is the
// empty path.
std::u16string join(std::u16string_view base, std::u16string_view component) {
    std::u16string path(base);
    if (!path.empty()) {
        path.push_back(u'\\');
    }
    path.append(component);
    return path;
}

// Bundles the handle's state into a RegKey. Its arguments are moved in, so the caller gives up
// path and node.
RegKey make_key(RegRoot root, std::u16string path, std::shared_ptr<SimKey> node, std::uint32_t access) {
    return RegKey(
        std::make_unique<RegKey::Impl>(RegKey::Impl{root, std::move(path), std::move(node), access}));
}

// Walks path below node one component at a time. It fails with file_not_found at the first missing
// component, and otherwise checks denial and rights only on the final key.
OsResult<RegKey> open_below(SimState& state, RegRoot root, std::u16string base_path,
                            std::shared_ptr<SimKey> node, std::u16string_view path, std::uint32_t access) {
    // A parent handle whose key was deleted cannot be opened below, even if the path is empty.
    if (node->deleted) {
        return os_failure("RegOpenKeyExW", win_error::key_deleted);
    }
    std::u16string full_path = std::move(base_path);
    for (const auto component : posix::path_components(path)) {
        node = node->subkey(component);
        if (!node) {
            return os_failure("RegOpenKeyExW", win_error::file_not_found);
        }
        // The path is built from the stored names, so the handle carries the key's own spelling
        // rather than the caller's.
        full_path = join(full_path, node->name);
    }
    // Rights and denial are checked only after the whole path resolves, so a missing key reports
    // file_not_found even where access would have been refused.
    if (is_denied(state, root, full_path) || refuses_access(state, root, access)) {
        return os_failure("RegOpenKeyExW", win_error::access_denied);
    }
    return make_key(root, std::move(full_path), std::move(node), access);
}

// The value writes (RegSetValueExW, RegDeleteValueW) count down towards a test's injected failure.
std::optional<std::uint32_t> injected_write_failure(SimState& state) {
    // writes_until_failure set to 0 disables injection. Set to 3, the first two writes move it to
    // 2 and 1 and pass, the third moves it to 0 and fails with failure_code, and later writes pass
    // because it stays 0.
    auto& hooks = state.hooks;
    if (hooks.writes_until_failure == 0 || --hooks.writes_until_failure != 0) {
        return std::nullopt;
    }
    return hooks.failure_code;
}

// A deleted key is reported before missing rights. Each caller passes a single bit, so the handle
// must hold exactly that right.
std::optional<std::uint32_t> handle_failure(const RegKey::Impl& key, std::uint32_t needed_access) {
    if (key.node->deleted) {
        return win_error::key_deleted;
    }
    if ((key.access & needed_access) == 0) {
        return win_error::access_denied;
    }
    return std::nullopt;
}

} // namespace

// The simulated registry is locked for the whole call. A registry file that failed to load makes
// every open from a root fail with the stored error.
OsResult<RegKey> reg_open(RegRoot root, std::u16string_view path, std::uint32_t access) {
    LockedSim sim = posix::lock_loaded_sim();
    if (sim->load_failure) {
        return std::unexpected(*sim->load_failure);
    }
    return open_below(*sim, root, u"", sim->hive(root), path, access);
}

// Opens relative to an existing handle, taking the root, path and node from that handle.
OsResult<RegKey> reg_open(const RegKey& parent, std::u16string_view path, std::uint32_t access) {
    LockedSim sim = posix::lock_loaded_sim();
    const auto& base = parent.impl();
    return open_below(*sim, base.root, base.path, base.node, path, access);
}

// Reuses existing keys and adds the missing ones. Of all the new keys, it remembers only the first
// one created and its parent, because removing that one key drops the whole new chain. For
// example, creating "A\B\C" where only A exists records A and "B".
OsResult<RegKey> reg_create(RegRoot root, std::u16string_view path, std::uint32_t access) {
    LockedSim sim = posix::lock_loaded_sim();
    if (sim->load_failure) {
        return std::unexpected(*sim->load_failure);
    }
    std::shared_ptr<SimKey> node = sim->hive(root);
    std::u16string full_path;
    std::shared_ptr<SimKey> first_created_parent;
    std::u16string first_created_name;
    for (const auto component : posix::path_components(path)) {
        if (auto existing = node->subkey(component)) {
            node = std::move(existing);
            full_path = join(full_path, node->name);
            continue;
        }
        // Checked for the parent path before each new key is added. A refusal here happens before
        // anything new is undone, since the recorded chain is only removed on the final check or a
        // failed persist.
        if (is_denied(*sim, root, full_path) || refuses_access(*sim, root, access_bit::create_sub_key)) {
            return os_failure("RegCreateKeyExW", win_error::access_denied);
        }
        // Only the topmost new key is recorded, and the deeper ones hang below it.
        if (!first_created_parent) {
            first_created_parent = node;
            first_created_name = std::u16string(component);
        }
        node = node->add_subkey(component);
        full_path = join(full_path, node->name);
    }
    // The final check uses the rights the caller asked for. A refusal undoes every key this call
    // created, while keys that already existed stay untouched.
    if (is_denied(*sim, root, full_path) || refuses_access(*sim, root, access)) {
        if (first_created_parent) {
            first_created_parent->remove_subkey(first_created_name);
        }
        return os_failure("RegCreateKeyExW", win_error::access_denied);
    }
    // The file is written only when something was created, so opening an existing key by create
    // leaves the file as it is.
    if (first_created_parent) {
        if (auto written = posix::persist(*sim); !written) {
            first_created_parent->remove_subkey(first_created_name);
            return os_failure("RegCreateKeyExW", written.error().code);
        }
    }
    return make_key(root, std::move(full_path), std::move(node), access);
}

// A value larger than capacity fails with more_data and reports its size, so the caller can retry
// with a big enough buffer. An empty value fits even a capacity of 0.
std::expected<RegValue, RegEnumError> reg_query_once(const RegKey& key, std::u16string_view name,
                                                     std::uint32_t capacity) {
    LockedSim sim = posix::lock_loaded_sim();
    const auto fail = [](std::uint32_t code, std::uint32_t size = 0) {
        return std::unexpected(RegEnumError{OsError{"RegQueryValueExW", code}, size});
    };
    if (const auto failure = handle_failure(key.impl(), access_bit::query_value)) {
        return fail(*failure);
    }
    const auto* value = key.impl().node->value(name);
    if (value == nullptr) {
        return fail(win_error::file_not_found);
    }
    const auto size = static_cast<std::uint32_t>(value->bytes.size());
    if (size > capacity) {
        return fail(win_error::more_data, size);
    }
    return RegValue{value->type, value->bytes};
}

// On a failed persist the in-memory change is undone, so the tree and the file stay in step.
OsResult<void> reg_set(const RegKey& key, std::u16string_view name, std::uint32_t type,
                       const std::vector<std::uint8_t>& bytes) {
    LockedSim sim = posix::lock_loaded_sim();
    if (const auto failure = handle_failure(key.impl(), access_bit::set_value)) {
        return os_failure("RegSetValueExW", *failure);
    }
    // Checked before the tree is changed, so an injected failure leaves the value untouched and
    // the file not written.
    if (const auto failure = injected_write_failure(*sim)) {
        return os_failure("RegSetValueExW", *failure);
    }
    SimKey& node = *key.impl().node;
    const auto index = node.value_index(name);
    // A value_index equal to the count means the name is absent. This also decides the rollback
    // below.
    const std::optional<posix::SimValue> previous =
        index < node.values.size() ? std::optional(node.values[index]) : std::nullopt;
    node.set_value(name, type, bytes);
    if (auto written = posix::persist(*sim); !written) {
        // An existing value is restored at its index. For a name that was absent, the last entry
        // is dropped, which is where set_value's new entry is expected.
        if (previous) {
            node.values[index] = *previous;
        } else {
            node.values.pop_back();
        }
        return os_failure("RegSetValueExW", written.error().code);
    }
    return {};
}

// Removes one value and writes the file. If the write fails, the value goes back to its old
// position.
OsResult<void> reg_delete_value(const RegKey& key, std::u16string_view name) {
    LockedSim sim = posix::lock_loaded_sim();
    if (const auto failure = handle_failure(key.impl(), access_bit::set_value)) {
        return os_failure("RegDeleteValueW", *failure);
    }
    if (const auto failure = injected_write_failure(*sim)) {
        return os_failure("RegDeleteValueW", *failure);
    }
    SimKey& node = *key.impl().node;
    const auto index = node.value_index(name);
    // value_index returns the count of values when no value has the name.
    if (index == node.values.size()) {
        return os_failure("RegDeleteValueW", win_error::file_not_found);
    }
    // Copied before the erase so it can be reinserted at the same index, which keeps enumeration
    // order unchanged after a failed write.
    const posix::SimValue removed = node.values[index];
    node.values.erase(node.values.begin() + static_cast<std::ptrdiff_t>(index));
    if (auto written = posix::persist(*sim); !written) {
        node.values.insert(node.values.begin() + static_cast<std::ptrdiff_t>(index), removed);
        return os_failure("RegDeleteValueW", written.error().code);
    }
    return {};
}

// Returns the subkey name at index in the node's stored order. Enumeration ends with
// no_more_items.
OsResult<std::u16string> reg_enum_key(const RegKey& key, std::uint32_t index, std::uint32_t name_capacity) {
    LockedSim sim = posix::lock_loaded_sim();
    if (const auto failure = handle_failure(key.impl(), access_bit::enumerate_sub_keys)) {
        return os_failure("RegEnumKeyExW", *failure);
    }
    const auto& subkeys = key.impl().node->subkeys;
    // An index equal to the count is the normal end of enumeration, not an error in the call.
    if (index >= subkeys.size()) {
        return os_failure("RegEnumKeyExW", win_error::no_more_items);
    }
    const auto& name = subkeys[index]->name;
    if (name.size() >= name_capacity) { // the capacity holds the terminating NUL too
        return os_failure("RegEnumKeyExW", win_error::more_data);
    }
    return name;
}

// Returns the value at index, with its name, type and bytes, subject to the caller's name and data
// capacities.
std::expected<RegEnumEntry, RegEnumError> reg_enum_value(const RegKey& key, std::uint32_t index,
                                                         std::uint32_t name_capacity,
                                                         std::uint32_t data_capacity) {
    LockedSim sim = posix::lock_loaded_sim();
    const auto fail = [](std::uint32_t code, std::uint32_t size = 0) {
        return std::unexpected(RegEnumError{OsError{"RegEnumValueW", code}, size});
    };
    if (const auto failure = handle_failure(key.impl(), access_bit::query_value)) {
        return fail(*failure);
    }
    const auto& values = key.impl().node->values;
    if (index >= values.size()) {
        return fail(win_error::no_more_items);
    }
    const auto& value = values[index];
    const auto size = static_cast<std::uint32_t>(value.bytes.size());
    // The name capacity counts a terminator, so a 5-character name needs 6. The data capacity does
    // not, so 8 bytes fit in 8. more_data carries the data size even when only the name was too
    // long.
    if (value.name.size() >= name_capacity || size > data_capacity) {
        return fail(win_error::more_data, size);
    }
    return RegEnumEntry{value.name, value.type, value.bytes};
}

} // namespace velkora::platform
