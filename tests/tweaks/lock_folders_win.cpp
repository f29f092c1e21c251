// Wine reads back no folder's rights as Administrators' own, so each time the tweak lock is taken there
// the machine lock finds %ProgramData%\Velkora untrusted and moves it aside. At the end of the run the
// folders it moved aside holding nothing but its lock file are removed, so the prefix does not fill up.
#include "platform/system_folders.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace velkora::tweaks::testing {
namespace {

bool holds_only_the_lock_file(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename() != "machine.lock") {
            return false;
        }
    }
    return !error;
}

class LockFoldersMovedAside : public ::testing::Environment {
  public:
    void TearDown() override {
        const auto program_data = platform::system_folder(platform::SystemFolder::ProgramData);
        if (!program_data) {
            return;
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(*program_data, error)) {
            const std::wstring name = entry.path().filename().wstring();
            if (name.starts_with(L"Velkora.untrusted-") && holds_only_the_lock_file(entry.path())) {
                std::filesystem::remove_all(entry.path(), error);
            }
        }
    }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new LockFoldersMovedAside);

} // namespace
} // namespace velkora::tweaks::testing
