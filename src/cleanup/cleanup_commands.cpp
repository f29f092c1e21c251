#include "cleanup/cleanup_commands.hpp"

namespace velkora::cleanup {

CommandResult<Json> scan_cleanup() { return command_error("scan_cleanup: ainda não disponível nesta versão"); }

CommandResult<Json> run_cleanup(const std::vector<std::string>&) {
    return command_error("run_cleanup: ainda não disponível nesta versão");
}

} // namespace velkora::cleanup
