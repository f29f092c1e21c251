#include "tweaks/engine.hpp"

#include "tweaks/backup_store.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/power_plan.hpp"
#include "tweaks/reg_text.hpp"
#include "tweaks/revert_scope.hpp"
#include "tweaks/tweak_listing.hpp"

#include <algorithm>
#include <optional>

namespace velkora::tweaks {
namespace {

namespace reg = platform;
namespace reg_type = platform::reg_type;

std::string value_error(std::string_view path, std::string_view name, const reg::OsError& error) {
    return std::string(path) + "\\" + std::string(name) + ": " + error.message();
}

std::optional<Tweak> find_tweak(std::string_view id) {
    for (const Tweak& tweak : catalogue()) {
        if (tweak.id == id) {
            return tweak;
        }
    }
    return std::nullopt;
}

// ---- Registry tweaks ------------------------------------------------------------------------------

bool same_value(const RegBackup& entry, const RegChange& change) {
    return entry.hive == change.hive && entry.path == change.path && entry.name == change.name;
}

bool is_not_found(std::uint32_t code) {
    namespace e = reg::win_error;
    return code == e::file_not_found || code == e::path_not_found || code == e::invalid_drive ||
           code == e::bad_netpath || code == e::bad_net_name;
}

CommandResult<std::optional<RawVal>> unreadable(const RegChange& change, const reg::OsError& error) {
    return command_error("Não foi possível ler o valor atual de " +
                         value_error(change.path, change.name, error));
}

// The value as stored, of whatever type, or none when the key or the value does not exist. Any other
// failure refuses the apply: recorded as absent, the value would be deleted by the revert.
CommandResult<std::optional<RawVal>> capture(const RegChange& change) {
    auto key = reg::reg_open(hive_root(change.hive), registry_name(change.path), reg::reg_access::read);
    if (!key) {
        if (is_not_found(key.error().code)) {
            return std::nullopt;
        }
        return unreadable(change, key.error());
    }
    auto value = reg::reg_query(*key, registry_name(change.name));
    if (!value) {
        if (is_not_found(value.error().code)) {
            return std::nullopt;
        }
        return unreadable(change, value.error());
    }
    return RawVal{value->type, std::move(value->bytes)};
}

// REG_DWORD as four little-endian bytes; REG_SZ as UTF-16LE with one terminating NUL.
reg::RegValue target_value(const ChangeValue& value) {
    if (const auto* dword = std::get_if<Dword>(&value)) {
        const std::uint32_t n = dword->number;
        return {reg_type::dword,
                {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
    }
    reg::RegValue sz{reg_type::sz, {}};
    for (const char16_t unit : registry_name(std::get<Sz>(value).text) + u'\0') {
        sz.bytes.push_back(static_cast<std::uint8_t>(unit));
        sz.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return sz;
}

CommandResult<void> write_value(Hive hive, std::string_view path, std::string_view name, std::uint32_t type,
                                const std::vector<std::uint8_t>& bytes) {
    auto key = reg::reg_create(hive_root(hive), registry_name(path), reg::reg_access::all_access);
    if (!key) {
        return command_error(value_error(path, name, key.error()));
    }
    if (auto set = reg::reg_set(*key, registry_name(name), type, bytes); !set) {
        return command_error(value_error(path, name, set.error()));
    }
    return {};
}

CommandResult<void> apply_registry_tweak(const Tweak& tweak, BackupMap& backups, BackupFile& file) {
    const std::vector<RegChange> changes = tweak.changes();
    if (changes.empty()) {
        return command_error("Este ajuste não se aplica a este PC");
    }
    // The values from before the first apply are kept; only triples named for the first time are added.
    std::vector<RegBackup> captures;
    if (auto entry = backups.extract(std::string(tweak.id)); !entry.empty()) {
        if (auto* registry = std::get_if<Registry>(&entry.mapped())) {
            captures = std::move(registry->entries);
        }
    }
    for (const RegChange& change : changes) {
        if (std::ranges::none_of(captures,
                                 [&](const RegBackup& entry) { return same_value(entry, change); })) {
            auto previous = capture(change);
            if (!previous) {
                return std::unexpected(previous.error()); // nothing saved, nothing written
            }
            captures.push_back(RegBackup{change.hive, change.path, change.name, std::move(*previous)});
        }
    }
    backups.insert_or_assign(std::string(tweak.id), Registry{std::move(captures)});
    // Nothing is written before the previous values are safely on disk.
    if (auto saved = save_backup(backups, file); !saved) {
        return saved;
    }
    for (const RegChange& change : changes) {
        const reg::RegValue target = target_value(change.value);
        if (auto written = write_value(change.hive, change.path, change.name, target.type, target.bytes);
            !written) {
            return written;
        }
    }
    return {};
}

// The known types that cannot be written back as they were go back as plain binary data, bytes
// unchanged. A type above REG_QWORD goes back as it was captured: the registry holds any type number.
std::uint32_t restore_type(std::uint32_t vtype) {
    switch (vtype) {
    case reg_type::none:
    case reg_type::dword_big_endian:
    case reg_type::link:
    case reg_type::resource_list:
    case reg_type::full_resource_descriptor:
    case reg_type::resource_requirements_list:
        return reg_type::binary;
    default:
        return vtype;
    }
}

// One of the tweak's own values with what the backup says it held before; written to the catalogue's own
// key path and value name, never to the file's spelling of them.
struct Restore {
    const RegChange* value;
    const RegBackup* entry;
};

// A value is written back, or deleted, only while it holds what the apply wrote. One changed since (by the
// user, by Windows, by another account's revert: each account keeps its own record of the machine's
// values) is theirs now; writing the record over it would undo that, and another account's record, whose
// "previous" is this apply's target, would put the tweak back. Gone (the key or the value): nothing is left
// to undo. Any other failure to open, read or write is the revert's failure: the value may still be ours.
CommandResult<void> restore(const Restore& restore) {
    const RegChange& value = *restore.value;
    const reg::RegRoot root = hive_root(value.hive);
    const std::u16string path = registry_name(value.path);
    const std::u16string name = registry_name(value.name);
    const auto failed = [&](const reg::OsError& error) -> CommandResult<void> {
        if (is_not_found(error.code)) {
            return {};
        }
        return command_error(value_error(value.path, value.name, error));
    };
    {
        auto key = reg::reg_open(root, path, reg::reg_access::read);
        if (!key) {
            return failed(key.error());
        }
        auto current = reg::reg_query(*key, name);
        if (!current) {
            return failed(current.error());
        }
        if (*current != target_value(value.value)) {
            return {};
        }
    }
    // Keys are never created nor deleted here.
    auto key = reg::reg_open(root, path, reg::reg_access::set_value);
    if (!key) {
        return failed(key.error());
    }
    if (const std::optional<RawVal>& prev = restore.entry->prev) {
        if (auto set = reg::reg_set(*key, name, restore_type(prev->vtype), prev->bytes); !set) {
            return command_error(value_error(value.path, value.name, set.error()));
        }
        return {};
    }
    if (auto deleted = reg::reg_delete_value(*key, name); !deleted) {
        return failed(deleted.error());
    }
    return {};
}

// The record's entries that name the tweak's own values, in the stored order; the others are neither
// written nor deleted.
std::vector<Restore> own_restores(const Registry& registry, const std::vector<RegChange>& own) {
    std::vector<Restore> restores;
    for (const RegBackup& entry : registry.entries) {
        if (const RegChange* value = own_value_named(entry, own)) {
            restores.push_back(Restore{value, &entry});
        }
    }
    return restores;
}

CommandResult<void> revert_registry(const Tweak& tweak, const Registry& registry) {
    const std::vector<RegChange> own = own_values(tweak, registry);
    for (const Restore& each : own_restores(registry, own)) {
        if (auto restored = restore(each); !restored) {
            return restored;
        }
    }
    return {};
}

// A record is undone only through the catalogue entry of its id, and only by the entry's own kind.
CommandResult<void> revert_backup(std::string_view id, const TweakBackup& backup) {
    const std::optional<Tweak> tweak = find_tweak(id);
    if (!tweak) {
        return command_error("Ajuste desconhecido: " + std::string(id));
    }
    const auto* registry = std::get_if<Registry>(&backup);
    const auto* plan = std::get_if<PowerPlan>(&backup);
    if (tweak->changes != nullptr && registry != nullptr) {
        return revert_registry(*tweak, *registry);
    }
    if (tweak->changes == nullptr && plan != nullptr) {
        return revert_power_plan(*plan);
    }
    return command_error("O backup de " + std::string(id) + " não corresponde a este ajuste");
}

// No entry to revert from: nothing to do, unless the registry shows the tweak in effect, which no revert
// can then undo. A readable file without a power_plan entry leaves the plan alone: a copy of ours that is
// active is another account's.
CommandResult<void> revert_without_entry(std::string_view id) {
    const std::optional<Tweak> tweak = find_tweak(id);
    if (tweak && tweak->changes != nullptr && registry_tweak_applied(*tweak)) {
        return command_error("Não há backup para reverter " + std::string(tweak->name) +
                             ": o ajuste está aplicado, mas o backup não guarda os valores de antes dele");
    }
    return {};
}

// The file did not parse, so nothing it held can be read: what is still in effect is undone as far as it
// can be without it.
CommandResult<void> revert_unrecorded(std::string_view id) {
    if (id == power_plan_id) {
        return revert_power_plan_unrecorded();
    }
    return revert_without_entry(id);
}

// The result with what the user is to be told besides: with the success, or after the failure text.
CommandResult<TweakDone> told(const CommandResult<void>& result, std::optional<std::string> notice) {
    if (!result) {
        return command_error(notice ? result.error().text + ". " + *notice : result.error().text);
    }
    return TweakDone{std::move(notice)};
}

// What the operation's save kept aside, which the user is told once, here.
CommandResult<TweakDone> told(const CommandResult<void>& result, const BackupFile& file) {
    return told(result, file.kept ? std::optional(kept_aside_notice(*file.kept)) : std::nullopt);
}

} // namespace

CommandResult<TweakLock> tweak_lock(std::chrono::milliseconds bound) {
    auto machine = platform::lock_machine(bound);
    if (!machine) {
        if (machine.error().code == platform::win_error::timeout) {
            return command_error("Outra cópia do Velkora está alterando ajustes; tente de novo.");
        }
        return command_error("Não foi possível reservar os ajustes para esta cópia do Velkora: " +
                             machine.error().message());
    }
    return TweakLock(std::move(*machine));
}

CommandResult<TweakDone> apply_by_id(std::string_view id) {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    return apply_by_id(id, *held);
}

CommandResult<TweakDone> apply_by_id(std::string_view id, const TweakLock&) {
    const std::optional<Tweak> tweak = find_tweak(id);
    if (!tweak) {
        return command_error("Ajuste desconhecido: " + std::string(id));
    }
    auto [backups, found, failure] = load_backup();
    if (found == BackupFound::ReadFailed) {
        return command_error(failure);
    }
    BackupFile file{found, std::nullopt};
    if (tweak->changes != nullptr) {
        return told(apply_registry_tweak(*tweak, backups, file), file);
    }
    return told(apply_power_plan(backups, file), file);
}

CommandResult<TweakDone> revert_by_id(std::string_view id) {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    return revert_by_id(id, *held);
}

CommandResult<TweakDone> revert_by_id(std::string_view id, const TweakLock&) {
    auto [backups, found, failure] = load_backup();
    if (found == BackupFound::ReadFailed) {
        return command_error(failure); // its entry may well be in there
    }
    if (found == BackupFound::Unreadable) {
        return told(revert_unrecorded(id), unreadable_notice()); // no save: nothing to erase
    }
    const auto entry = backups.find(std::string(id));
    if (entry == backups.end()) {
        return told(revert_without_entry(id), std::nullopt);
    }
    // The entry stays whole in the file until every part of it is undone.
    if (auto reverted = revert_backup(id, entry->second); !reverted) {
        return std::unexpected(reverted.error());
    }
    backups.erase(entry);
    BackupFile file{found, std::nullopt};
    return told(save_backup(backups, file), file);
}

} // namespace velkora::tweaks
