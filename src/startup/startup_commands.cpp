#include "startup/startup_commands.hpp"

namespace velkora::startup {

CommandResult<Json> list_startup() { return command_error("list_startup: ainda não disponível nesta versão"); }

CommandResult<Json> set_startup(const std::string&, bool) {
    return command_error("set_startup: ainda não disponível nesta versão");
}

} // namespace velkora::startup
