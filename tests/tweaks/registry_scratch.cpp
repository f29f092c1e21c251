/*
 * Puts aside the registry key trees the tweak tests touch and puts them back afterwards, and gives
 * the tests helpers that seed and read single keys and values. The constructor reads each entry of
 * touched_trees into saved_, at the same index, through the recursive read_tree, and can then
 * delete the trees so that a test starts empty. The destructor deletes each tree and rebuilds it
 * from saved_ with write_tree. Both steps run only when use_scratch_registry returns null, which
 * means the registry is shared. The seed helpers encode numbers and text as little-endian bytes
 * before handing them to seed_value.
 */
#include "registry_scratch.hpp"

#include "base/utf.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/reg_text.hpp"

namespace velkora::tweaks::testing {
namespace {

namespace reg = platform;

// A root key in one hive. It is saved and restored together with everything below it.
struct TouchedTree {
    Hive hive;
    std::string_view path;
};

// Every key tree a tweak reads or writes.
constexpr TouchedTree touched_trees[] = {
    {Hive::Hkcu, R"(Software\Microsoft\GameBar)"},
    {Hive::Hkcu, R"(System\GameConfigStore)"},
    {Hive::Hkcu, R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)"},
    {Hive::Hkcu, R"(Software\Microsoft\Windows\CurrentVersion\BackgroundAccessApplications)"},
    {Hive::Hkcu, R"(Control Panel\Mouse)"},
    // What forged backup records name instead of a tweak's own values.
    {Hive::Hklm, R"(Software\Microsoft\GameBar)"},
    {Hive::Hklm, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\sethc.exe)"},
    {Hive::Hklm, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Run)"},
    {Hive::Hklm, R"(SOFTWARE\Policies\Microsoft\Windows\GameDVR)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)"},
    {Hive::Hklm, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\Power\PowerThrottling)"},
    {Hive::Hklm, R"(SOFTWARE\Policies\Microsoft\Windows\DataCollection)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\DiagTrack)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\dmwappushservice)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\SysMain)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\WSearch)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\XblAuthManager)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\XblGameSave)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\XboxNetApiSvc)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\Spooler)"},
    {Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces)"},
    {Hive::Hklm, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\cs2.exe)"},
    {Hive::Hklm,
     R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\VALORANT-Win64-Shipping.exe)"},
    {Hive::Hklm,
     R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\FortniteClient-Win64-Shipping.exe)"},
};

// Reads entry number index with a name buffer of 16384 units and a data buffer that starts at 4096
// bytes. A more_data error that reports a larger required size retries at that size: a 10000-byte
// value fails once and is then read with a 10000-byte buffer. done is set only on no_more_items.
// Any other failure returns none with done false, so the caller skips that index.
std::optional<RegValue> value_at_index(const reg::RegKey& key, std::uint32_t index, std::u16string& name,
                                       bool& done) {
    std::uint32_t data_capacity = 4096;
    while (true) {
        auto entry = reg::reg_enum_value(key, index, 16384, data_capacity);
        if (entry) {
            name = std::move(entry->name);
            return RegValue{entry->type, std::move(entry->bytes)};
        }
        if (entry.error().error.code == reg::win_error::more_data &&
            entry.error().required_data_size > data_capacity) {
            data_capacity = entry.error().required_data_size;
            continue;
        }
        done = entry.error().error.code == reg::win_error::no_more_items;
        return std::nullopt;
    }
}

// Returns none when the key cannot be opened for reading, and the constructor records that as a
// tree that did not exist.
std::optional<KeyTree> read_tree(reg::RegRoot root, const std::u16string& path) {
    auto key = reg::reg_open(root, path, reg::reg_access::read);
    if (!key) {
        return std::nullopt;
    }
    KeyTree tree;
    // The loop ends only when value_at_index reports no_more_items. An index that fails in any
    // other way is skipped and the next one is tried.
    for (std::uint32_t index = 0;; ++index) {
        std::u16string name;
        bool done = false;
        auto value = value_at_index(*key, index, name, done);
        if (!value) {
            if (done) {
                break;
            }
            continue;
        }
        tree.values.emplace_back(std::move(name), std::move(*value));
    }
    // Subkey enumeration stops at the first error of any kind. A subkey that cannot be read is
    // left out of the tree.
    for (std::uint32_t index = 0;; ++index) {
        auto name = reg::reg_enum_key(*key, index);
        if (!name) {
            break;
        }
        if (auto subtree = read_tree(root, path + u"\\" + *name)) {
            tree.subkeys.emplace_back(std::move(*name), std::move(*subtree));
        }
    }
    return tree;
}

// Write failures are ignored. A key that cannot be created drops its whole subtree, because the
// function returns before reaching the recursion.
void write_tree(reg::RegRoot root, const std::u16string& path, const KeyTree& tree) {
    auto key = reg::reg_create(root, path, reg::reg_access::all_access);
    if (!key) {
        return;
    }
    for (const auto& [name, value] : tree.values) {
        (void)reg::reg_set(*key, name, value.type, value.bytes);
    }
    for (const auto& [name, subtree] : tree.subkeys) {
        write_tree(root, path + u"\\" + name, subtree);
    }
}

} // namespace

// Owns whatever use_scratch_registry returns, for as long as any copy of backend_ lives. On a
// shared registry this is null.
struct RegistryScratch::Backend {
    std::shared_ptr<void> registry = use_scratch_registry();
};

RegistryScratch::RegistryScratch(Start start) : backend_(std::make_shared<Backend>()) {
    // A registry of the scratch's own is thrown away at the end: only a shared one needs putting back.
    const bool shared_registry = backend_->registry == nullptr;
    for (const TouchedTree& tree : touched_trees) {
        // An entry is pushed for every tree, even when nothing is read, so that saved_[i] always
        // belongs to touched_trees[i].
        saved_.push_back(shared_registry ? read_tree(hive_root(tree.hive), registry_name(tree.path))
                                         : std::nullopt);
        if (start == Start::Empty) {
            remove_key_tree(tree.hive, tree.path);
        }
    }
    restore_on_exit_ = shared_registry;
}

RegistryScratch::~RegistryScratch() {
    if (!restore_on_exit_) {
        return;
    }
    // Each tree is deleted first, so keys and values the test added do not survive. A saved entry
    // of none leaves the tree missing.
    for (std::size_t i = 0; i < saved_.size(); ++i) {
        const TouchedTree& tree = touched_trees[i];
        remove_key_tree(tree.hive, tree.path);
        if (saved_[i]) {
            write_tree(hive_root(tree.hive), registry_name(tree.path), *saved_[i]);
        }
    }
}

void seed_key(Hive hive, std::string_view path) {
    (void)reg::reg_create(hive_root(hive), registry_name(path), reg::reg_access::all_access);
}

void seed_value(Hive hive, std::string_view path, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes) {
    auto key = reg::reg_create(hive_root(hive), registry_name(path), reg::reg_access::all_access);
    if (key) {
        (void)reg::reg_set(*key, registry_name(name), type, bytes);
    }
}

// Stored low byte first: 0x12345678 becomes 78 56 34 12.
void seed_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t number) {
    seed_value(hive, path, name, reg::reg_type::dword,
               {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)});
}

// Each UTF-16 unit is written low byte first, with no terminator: "A" gives 41 00.
std::vector<std::uint8_t> utf16_bytes(std::string_view utf8) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : registry_name(utf8)) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

void seed_sz(Hive hive, std::string_view path, std::string_view name, std::string_view text,
             std::uint32_t type) {
    auto bytes = utf16_bytes(text);
    // One NUL in UTF-16 is two zero bytes.
    bytes.insert(bytes.end(), {0, 0});
    seed_value(hive, path, name, type, std::move(bytes));
}

void seed_multi_sz(Hive hive, std::string_view path, std::string_view name,
                   const std::vector<std::string>& items) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& item : items) {
        auto units = utf16_bytes(item);
        bytes.insert(bytes.end(), units.begin(), units.end());
        bytes.insert(bytes.end(), {0, 0});
    }
    // The closing NUL follows the last item's own NUL. {"a", "b"} gives 61 00 00 00 62 00 00 00 00
    // 00, ten bytes. An empty list gives just two zero bytes.
    bytes.insert(bytes.end(), {0, 0});
    seed_value(hive, path, name, reg::reg_type::multi_sz, std::move(bytes));
}

// Returns none for a missing key, a missing value, or any failed open or query.
std::optional<RegValue> value_at(Hive hive, std::string_view path, std::string_view name) {
    auto key = reg::reg_open(hive_root(hive), registry_name(path), reg::reg_access::read);
    if (!key) {
        return std::nullopt;
    }
    auto value = reg::reg_query(*key, registry_name(name));
    return value ? std::optional(std::move(*value)) : std::nullopt;
}

bool key_exists(Hive hive, std::string_view path) {
    return reg::reg_open(hive_root(hive), registry_name(path), reg::reg_access::read).has_value();
}

// Tweaks without a changes builder are skipped. A value named by several tweaks appears once in
// the map, keyed by hive, path and name, and the last read of it is kept.
std::map<ValueId, std::optional<RegValue>> catalogue_values() {
    std::map<ValueId, std::optional<RegValue>> values;
    for (const Tweak& tweak : catalogue()) {
        if (tweak.changes == nullptr) {
            continue;
        }
        for (const RegChange& change : tweak.changes()) {
            values[{change.hive, change.path, change.name}] = value_at(change.hive, change.path, change.name);
        }
    }
    return values;
}

} // namespace velkora::tweaks::testing
