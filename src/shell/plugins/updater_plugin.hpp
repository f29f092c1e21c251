#pragma once

// The updater plugin over settings given directly, as tests give them (their own http server and
// throw-away key); the product's plugin comes from make_updater_plugin() and its configuration.

#include "shell/plugin.hpp"
#include "updater/updater.hpp"

#include <memory>

namespace velkora::shell {

std::unique_ptr<Plugin> make_updater_plugin(updater::Settings settings);

} // namespace velkora::shell
