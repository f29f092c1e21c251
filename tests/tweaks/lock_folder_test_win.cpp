// The machine lock looks at %ProgramData%\Velkora before it opens anything in it: a link there is never
// gone through, and a folder someone else made, whose lock file they hold open, is moved aside rather
// than waited for, or, where Windows refuses to move it while the file is open, answered with a text that
// blames no other copy.
#include "../cleanup/scratch.hpp"
#include "helpers/test_support.hpp"
#include "helpers/unix_removal.hpp"
#include "platform/random.hpp"
#include "platform/system_folders.hpp"
#include "platform/win32/windows.hpp"
#include "tweaks/engine.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

namespace fs = std::filesystem;
using cleanup::testing::under_wine;

constexpr std::string_view not_another_copy =
    "Não foi possível reservar os ajustes para esta cópia do Velkora: ";

class LockFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        auto program_data = platform::system_folder(platform::SystemFolder::ProgramData);
        ASSERT_TRUE(program_data);
        velkora_ = *program_data / "Velkora";
        // Whatever an earlier run left, out of the way under the name the lock gives folders it moves.
        if (fs::exists(velkora_)) {
            fs::rename(velkora_,
                       *program_data / ("Velkora.untrusted-" + platform::random_hex_digits(16).value()));
        }
    }
    fs::path velkora_;
};

TEST_F(LockFolder, AFolderSomeoneElseMadeWithItsLockFileHeldOpenIsMovedAsideNotWaitedFor) {
    ASSERT_TRUE(CreateDirectoryW(velkora_.c_str(), nullptr));
    const HANDLE held = CreateFileW((velkora_ / "machine.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        const auto lock = tweak_lock(std::chrono::milliseconds(1000));
        if (under_wine()) { // Wine renames a folder with a file open in it
            ASSERT_TRUE(lock) << lock.error().text;
            EXPECT_TRUE(fs::exists(velkora_ / "machine.lock"))
                << "the lock's own file, in a folder made afresh";
        } else {
            ASSERT_FALSE(lock);
            EXPECT_TRUE(lock.error().text.starts_with(not_another_copy)) << lock.error().text;
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(GetFileInformationByHandle(held, &information)) << "the other program's file is untouched";
    CloseHandle(held);
}

TEST_F(LockFolder, ALinkInItsPlaceIsNeverGoneThrough) {
    testing::TempFolder outside;
    if (!cleanup::testing::make_folder_link(velkora_, outside.path())) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    {
        const auto lock = tweak_lock(std::chrono::milliseconds(1000));
        if (under_wine()) { // renaming a Unix link would move what it points at: the lock is not had
            ASSERT_FALSE(lock);
            EXPECT_TRUE(lock.error().text.starts_with(not_another_copy)) << lock.error().text;
        } else {
            EXPECT_TRUE(lock) << lock.error().text;
        }
    }
    EXPECT_FALSE(fs::exists(outside.path() / "machine.lock")) << "the lock file was made through the link";
    if (fs::exists(velkora_)) {
        testing::remove_with_unix_tools(velkora_);
    }
}

} // namespace
} // namespace velkora::tweaks
