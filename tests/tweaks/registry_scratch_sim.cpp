#include "platform/registry_testing.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/reg_text.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks::testing {

void remove_key_tree(Hive hive, std::string_view path) {
    platform::testing::delete_key(hive_root(hive), registry_name(path));
}

// A simulated registry of its own, seeded afresh, in a folder removed at the end: the user's own state
// folder is never touched.
std::shared_ptr<void> use_scratch_registry() {
    auto folder = std::make_shared<ScratchFolder>();
    platform::testing::use_registry_folder(folder->path());
    platform::testing::act_as_administrator(true);
    return folder;
}

namespace {

// Whatever a test does outside a scratch, the registry it reaches is never the user's own.
class ScratchRegistryForTheWholeRun : public ::testing::Environment {
  public:
    void SetUp() override { registry_ = use_scratch_registry(); }
    void TearDown() override { registry_.reset(); }

  private:
    std::shared_ptr<void> registry_;
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new ScratchRegistryForTheWholeRun);

} // namespace

} // namespace velkora::tweaks::testing
