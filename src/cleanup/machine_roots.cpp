/*
 * Maps a machine root to the system folder's path and copies it into the native path type. When
 * the system folder is unavailable the result is an empty path.
 */
#include "cleanup/machine_roots.hpp"

#include "platform/system_folders.hpp"

namespace velkora::cleanup {

NativePath SystemMachineRoots::folder(MachineRoot root) const {
    const auto which =
        root == MachineRoot::windows ? platform::SystemFolder::Windows : platform::SystemFolder::ProgramData;
    const auto folder = platform::system_folder(which);
    if (!folder) {
        return {};
    }
    const auto& text = folder->native();
    return NativePath(text.begin(), text.end());
}

} // namespace velkora::cleanup
