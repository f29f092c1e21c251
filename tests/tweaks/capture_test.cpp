// What an apply records as a value's previous state is what the registry held: only a key or value
// that is not there is recorded as absent, any value is recorded with its own type, and a file that
// names one tweak twice is not read as one of its two records.

#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/reg_text.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::tweaks {
namespace {

namespace reg = platform;
using testing::value_at;

constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";

class Capture : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
};

TEST_F(Capture, AMissingKeyOrValueIsRecordedAsAbsent) {
    ASSERT_TRUE(apply_by_id("game_mode")); // no GameBar key at all
    ASSERT_TRUE(revert_by_id("game_mode"));
    testing::seed_dword(Hive::Hkcu, game_bar, "Other", 1); // the key, without the values
    ASSERT_TRUE(apply_by_id("game_mode"));
    const BackupMap saved = load_backup().entries;
    const auto& entries = std::get<Registry>(saved.at("game_mode")).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].prev, std::nullopt);
    EXPECT_EQ(entries[1].prev, std::nullopt);
}

// Types above REG_QWORD exist (drivers keep their own numbers): one is recorded with its number and bytes
// and written back under that number, not deleted as a value that was never there.
TEST_F(Capture, AValueOfATypeAboveQwordIsRecordedAsItIsAndComesBackUnderItsOwnType) {
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> cases{
        {32, {1, 2, 3}},
        {12, {}},
        {0xFFFF0012u, {9, 0, 0, 0}},
    };
    for (const auto& [type, bytes] : cases) {
        SCOPED_TRACE(type);
        testing::seed_value(Hive::Hkcu, game_bar, "AutoGameModeEnabled", type, bytes);
        ASSERT_TRUE(apply_by_id("game_mode"));
        const BackupMap saved = load_backup().entries;
        EXPECT_EQ(std::get<Registry>(saved.at("game_mode")).entries.front().prev, (RawVal{type, bytes}));

        ASSERT_TRUE(revert_by_id("game_mode"));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), (reg::RegValue{type, bytes}));
        EXPECT_EQ(backup.file_bytes(), "{}");
    }
}

#ifndef _WIN32
// The simulated registry can refuse a key; the engine decides the same on Windows.
TEST_F(Capture, AValueThatCannotBeReadRefusesTheApplyBeforeAnythingIsSavedOrWritten) {
    constexpr std::string_view system_profile =
        R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)";
    constexpr std::string_view games =
        R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)";
    testing::seed_dword(Hive::Hklm, system_profile, "SystemResponsiveness", 20);
    testing::seed_dword(Hive::Hklm, games, "GPU Priority", 2);
    ASSERT_TRUE(save_backup({{"other", PowerPlan{"p", "c", true}}}, BackupFound::Missing));
    const auto file = backup.file_bytes();

    reg::testing::deny_access(reg::RegRoot::LocalMachine, registry_name(games));
    EXPECT_EQ(apply_by_id("mmcss_games"),
              command_error("Não foi possível ler o valor atual de " + std::string(games) +
                            "\\GPU Priority: Access is denied. (os error 5)"));
    EXPECT_EQ(backup.file_bytes(), file) << "no entry saved";
    EXPECT_EQ(value_at(Hive::Hklm, system_profile, "SystemResponsiveness"),
              (reg::RegValue{reg::reg_type::dword, {20, 0, 0, 0}}))
        << "not even the value read before it is written";
    EXPECT_TRUE(revert_by_id("mmcss_games")) << "nothing to revert";
}
#endif

TEST(BackupFileIds, AFileThatNamesOneTweakTwiceIsRefusedAsCorrupt) {
    const std::string twice =
        R"({"t":{"kind":"Registry","entries":[]},"t":{"kind":"PowerPlan","previous":"a","created":"b","owned":false}})";
    const std::string escaped =
        R"({"t":{"kind":"Registry","entries":[]},"\u0074":{"kind":"Registry","entries":[]}})";
    EXPECT_EQ(parse_backup_text(twice), std::nullopt);
    EXPECT_EQ(parse_backup_text(escaped), std::nullopt) << "the same id however it is written";
    EXPECT_TRUE(
        parse_backup_text(R"({"t":{"kind":"Registry","entries":[]},"T":{"kind":"Registry","entries":[]}})"))
        << "ids are compared byte for byte";

    // Neither record is dropped by the next save: the whole file is kept beside it.
    testing::BackupSandbox sandbox;
    sandbox.write(twice);
    LoadedBackup loaded = load_backup();
    EXPECT_EQ(loaded.found, BackupFound::Unreadable);
    loaded.entries.emplace("new", Registry{});
    ASSERT_TRUE(save_backup(loaded.entries, loaded.found));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) {
        if (entry.path().filename() != "backup.json") {
            kept.push_back(testing::read_file(entry.path()).value_or(""));
        }
    }
    EXPECT_EQ(kept, std::vector<std::string>{twice});
}

} // namespace
} // namespace velkora::tweaks
