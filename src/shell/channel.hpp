#pragma once

#include "shell/plugin.hpp"

#include <string_view>

namespace velkora::shell {

// A Channel passed as an argument value is serialised by the bootstrap script as this prefix
// followed by the id of the page-side callback it registered.
inline constexpr std::string_view channel_ref_prefix = "__velkora_channel__:";

} // namespace velkora::shell
