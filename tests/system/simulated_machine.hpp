#pragma once

// Linux build: the simulated registry kept in a temporary folder for one test, freshly seeded,
// so tests neither read nor change the user's own. Windows build: the real registry, untouched.

#include "helpers/test_support.hpp"

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::system {

class SimulatedMachine {
  public:
    SimulatedMachine() {
#ifndef _WIN32
        platform::testing::use_registry_folder(folder_.path());
#endif
    }
    ~SimulatedMachine() {
#ifndef _WIN32
        platform::testing::use_user_registry_folder();
#endif
    }
    SimulatedMachine(const SimulatedMachine&) = delete;
    SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  private:
    velkora::testing::TempFolder folder_;
};

} // namespace velkora::system
