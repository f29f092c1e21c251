#include "system/system_commands.hpp"

#include "system/restore_point.hpp"

namespace velkora::system {

CommandResult<Json> get_system_info() {
    return command_error("get_system_info: ainda não disponível nesta versão");
}

CommandResult<Json> create_restore_point() {
    if (auto created = create_restore_point_now(); !created) {
        return std::unexpected(created.error());
    }
    return Json(nullptr);
}

} // namespace velkora::system
