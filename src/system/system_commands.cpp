#include "system/system_commands.hpp"

namespace velkora::system {

CommandResult<Json> get_system_info() { return command_error("get_system_info: ainda não disponível nesta versão"); }

CommandResult<Json> create_restore_point() {
    return command_error("create_restore_point: ainda não disponível nesta versão");
}

} // namespace velkora::system
