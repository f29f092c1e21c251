#pragma once

// The three plugins that start-up registers, in this order: updater, process, opener.

#include "shell/plugin.hpp"

#include <memory>

namespace velkora::shell {

std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_opener_plugin();

} // namespace velkora::shell
