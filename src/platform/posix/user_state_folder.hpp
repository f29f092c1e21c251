#pragma once

#include <filesystem>

namespace velkora::platform::posix {

// The program's folder for the user's own data that must outlive a reboot: $XDG_STATE_HOME/velkora when
// that is an absolute path (a relative one is invalid and ignored), else ~/.local/state/velkora, the home
// being HOME or, when that is unset or relative, the one the user database gives.
std::filesystem::path user_state_folder();

} // namespace velkora::platform::posix
