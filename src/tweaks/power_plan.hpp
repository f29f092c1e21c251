#pragma once

// The power-plan tweak: a copy of Ultimate Performance made active, undone by making the scheme from before
// it active again and deleting the copy.

#include "base/command_error.hpp"
#include "tweaks/backup.hpp"
#include "tweaks/backup_store.hpp"

namespace velkora::tweaks {

// The record names the copy, by a GUID chosen here, before the copy exists, and goes on naming it until it
// is deleted: a program ended at any point leaves no copy that a revert does not find.
CommandResult<void> apply_power_plan(BackupMap& backups, BackupFile& file);

// Switches back unless another account's copy is active (that one is its own to revert), and deletes the
// record's copy either way; a copy already gone counts as deleted.
CommandResult<void> revert_power_plan(const PowerPlan& plan);

// With no record to go by (the file did not parse): a copy of ours that is active gives way to the scheme
// its name holds, and every copy of ours is deleted.
CommandResult<void> revert_power_plan_unrecorded();

} // namespace velkora::tweaks
