// A batch holds the machine lock from its first tweak to its last: taken once and let go once. Taken per
// tweak, it would be let go between two tweaks, where another copy's apply or revert could run and the
// batch's reverts would act on a file and a registry it had not read.

#ifndef _WIN32

#include "helpers/file_faults.hpp"
#include "helpers/test_support.hpp"
#include "platform/registry_testing.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/batch.hpp"
#include "tweaks/engine.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

using velkora::testing::Answer;
using velkora::testing::HelperScript;

constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr std::string_view copy = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";

TEST(BatchLock, ABatchTakesTheMachineLockOnceForAllItsTweaks) {
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", testing::scheme_line(balanced))
        .on("-duplicatescheme *", testing::scheme_line(copy))
        .on("/setactive *", Answer{})
        .on("/delete *", Answer{});
    // The lock's file is made at the first lock.
    ASSERT_TRUE(tweak_lock());
    const auto lock_file = platform::testing::registry_file().parent_path() / "machine.lock";
    ASSERT_TRUE(std::filesystem::exists(lock_file));

    std::size_t tweaks = 0;
    std::size_t releases = 0;
    {
        velkora::testing::FileCloseCounter closes(lock_file);
        const auto applied = apply_level_outcomes(Level::Leve);
        ASSERT_TRUE(applied) << applied.error().text;
        tweaks = applied->size();
        releases = closes.closes();
    }
    ASSERT_GE(tweaks, 2u);
    EXPECT_EQ(releases, 1u) << "an apply_level of " << tweaks << " tweaks";
    {
        velkora::testing::FileCloseCounter closes(lock_file);
        const auto reverted = revert_all_outcomes();
        ASSERT_TRUE(reverted) << reverted.error().text;
        tweaks = reverted->size();
        releases = closes.closes();
    }
    ASSERT_GE(tweaks, 2u);
    EXPECT_EQ(releases, 1u) << "a revert_all of " << tweaks << " tweaks";
}

} // namespace
} // namespace velkora::tweaks

#endif
