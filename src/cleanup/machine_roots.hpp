#pragma once

// Where the machine's cleanup folders lie: the system folders their paths start from.

#include "cleanup/cleanup_targets.hpp"

namespace velkora::cleanup {

class MachineRoots {
  public:
    virtual ~MachineRoots() = default;

    // The root's folder; empty when there is none.
    virtual NativePath folder(MachineRoot root) const = 0;
};

// The system's own answer (Windows: GetSystemWindowsDirectoryW and the ProgramData known folder), never
// the environment, which the signed-in user sets. Linux reads its simulated layout (SystemRoot,
// PROGRAMDATA).
class SystemMachineRoots final : public MachineRoots {
  public:
    NativePath folder(MachineRoot root) const override;
};

} // namespace velkora::cleanup
