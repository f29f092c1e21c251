/*
 * Exposes the system profile and restore-point creation as commands that answer with JSON; a
 * created restore point answers with JSON null.
 */
#include "system/system_commands.hpp"

#include "system/restore_point.hpp"
#include "system/system_profile.hpp"

namespace velkora::system {

CommandResult<Json> get_system_info() {
    return to_json(read_system_info());
}

CommandResult<Json> create_restore_point() {
    if (auto created = create_restore_point_now(); !created) {
        return std::unexpected(created.error());
    }
    return Json(nullptr);
}

} // namespace velkora::system
