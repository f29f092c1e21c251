#pragma once

// Which values a revert may write back. The backup file lies in a folder that any program of the user can
// write, so its records are input, not instructions: a revert restores only the values that the tweak's
// own catalogue entry changes on this PC, and every other entry of the record is left alone.

#include "tweaks/backup.hpp"
#include "tweaks/catalogue.hpp"

#include <vector>

namespace velkora::tweaks {

// The values the tweak may have changed, among those under the record's key paths: its `revertible_values`
// where it has them, else its change list. Nothing is read for it, so no read that fails can leave one of
// them out; a key that is gone since the apply is met, and passed over, when the revert opens it.
std::vector<RegChange> own_values(const Tweak& tweak, const Registry& record);

// The own value that a backup entry names: the same hive, and a key path and value name that the registry
// takes for the same ones. Null when it names none.
const RegChange* own_value_named(const RegBackup& entry, const std::vector<RegChange>& own);

} // namespace velkora::tweaks
