/*
 * Runs the restore-point script through PowerShell, passing on the runner's error unchanged and
 * dropping its output.
 */
#include "system/restore_point.hpp"

#include "system/runner.hpp"

namespace velkora::system {

CommandResult<void> create_restore_point_now() {
    if (auto ran = run_powershell(restore_point_script); !ran) {
        return std::unexpected(ran.error());
    }
    return {};
}

} // namespace velkora::system
