#include "tweaks/tweak_commands.hpp"

namespace velkora::tweaks {
namespace {
CommandResult<Json> pending(const char* name) {
    return command_error(std::string(name) + ": ainda não disponível nesta versão");
}
} // namespace

CommandResult<Json> list_tweaks() {
    return pending("list_tweaks");
}
CommandResult<Json> apply_tweak(const std::string&) {
    return pending("apply_tweak");
}
CommandResult<Json> revert_tweak(const std::string&) {
    return pending("revert_tweak");
}
CommandResult<Json> apply_level(Level) {
    return pending("apply_level");
}
CommandResult<Json> revert_all() {
    return pending("revert_all");
}

} // namespace velkora::tweaks
