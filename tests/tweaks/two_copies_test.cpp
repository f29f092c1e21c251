// Two copies of the program at once (a second start, a second signed-in user, the setup program's
// relaunch) share one backup file and one registry: real child processes (tweak_copy) apply tweaks at
// the same moment, and none of them may lose another's entry or registry change.

#include "helpers/test_support.hpp"
#include "platform/process.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/engine.hpp"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::tweaks {
namespace {

namespace reg = platform;
using velkora::testing::TempFolder;

std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The simulated registry's folder on Linux; the machine's one registry on Windows.
std::string registry_folder() {
#ifdef _WIN32
    return "-";
#else
    return utf8(platform::testing::registry_file().parent_path());
#endif
}

// The parent's backup folder for the copy, which gets no APPDATA of the parent's on Linux.
std::string appdata_folder() {
#ifdef _WIN32
    return "-";
#else
    const char* appdata = std::getenv("APPDATA");
    return appdata != nullptr ? appdata : "";
#endif
}

bool wait_until_exists(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One tweak_copy, started at once; it waits for the go file before it does anything.
class Copy {
  public:
    Copy(const TempFolder& gate, const std::string& name, std::vector<std::string> mode)
        : ready_(gate.path() / (name + ".ready")), go_(gate.path() / "go") {
        std::vector<std::string> args{utf8(ready_), utf8(go_), registry_folder(), appdata_folder()};
        args.insert(args.end(), mode.begin(), mode.end());
        run_ = std::async(std::launch::async, [args] {
            return platform::run_child(velkora::testing::own_folder() /
                                           velkora::testing::executable_name("tweak_copy"),
                                       "tweak_copy", args);
        });
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    // A test that stopped early still lets its copy go and waits for it.
    ~Copy() {
        if (run_.valid()) {
            testing::write_file(go_, "");
            run_.wait();
        }
    }
    bool ready() const { return wait_until_exists(ready_); }
    platform::OsResult<platform::ChildOutput> finish() { return run_.get(); }

  private:
    std::filesystem::path ready_;
    std::filesystem::path go_;
    std::future<platform::OsResult<platform::ChildOutput>> run_;
};

void let_go(const TempFolder& gate) {
    testing::write_file(gate.path() / "go", "");
}

reg::RegValue target_value(const ChangeValue& value) {
    if (const auto* dword = std::get_if<Dword>(&value)) {
        const std::uint32_t n = dword->number;
        return {reg::reg_type::dword,
                {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
    }
    auto bytes = testing::utf16_bytes(std::get<Sz>(value).text);
    bytes.insert(bytes.end(), {0, 0});
    return {reg::reg_type::sz, std::move(bytes)};
}

std::optional<Tweak> tweak_named(std::string_view id) {
    for (const Tweak& tweak : catalogue()) {
        if (tweak.id == id) {
            return tweak;
        }
    }
    return std::nullopt;
}

// What was lost of the tweaks that both copies answered ok: entries missing from the file, values that
// do not hold the tweak's target in the registry. Empty when nothing was.
std::string losses(const std::vector<std::string>& ids) {
#ifndef _WIN32
    // What the registry's file holds, not what this process remembers of it.
    platform::testing::use_registry_folder(platform::testing::registry_file().parent_path());
    platform::testing::act_as_administrator(true);
#endif
    std::string lost;
    const LoadedBackup saved = load_backup();
    for (const std::string& id : ids) {
        if (!saved.entries.contains(id)) {
            lost += " no entry for " + id + ";";
        }
        for (const RegChange& change : tweak_named(id)->changes()) {
            if (testing::value_at(change.hive, change.path, change.name) != target_value(change.value)) {
                lost += " " + id + " not in the registry (" + change.name + ");";
            }
        }
    }
    return lost;
}

#ifdef _WIN32
constexpr int tries = 12; // each one starts two programs under Wine
#else
constexpr int tries = 30;
#endif

TEST(TwoCopies, ApplyingDifferentTweaksAtTheSameMomentKeepsEveryEntryAndEveryRegistryChange) {
    const std::vector<std::string> first{"game_mode", "game_dvr_off", "hags_on"};
    const std::vector<std::string> second{"fso_off", "mouse_accel_off", "background_apps_off"};
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    int tries_with_losses = 0;
    std::string first_loss;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(attempt);
        testing::RegistryScratch registry;
        testing::BackupSandbox backup;
        TempFolder gate;
        std::vector<std::string> apply_first{"apply"};
        apply_first.insert(apply_first.end(), first.begin(), first.end());
        std::vector<std::string> apply_second{"apply"};
        apply_second.insert(apply_second.end(), second.begin(), second.end());
        Copy one(gate, "one", apply_first);
        Copy two(gate, "two", apply_second);
        ASSERT_TRUE(one.ready() && two.ready());
        let_go(gate);
        for (Copy* copy : {&one, &two}) {
            const auto ended = copy->finish();
            ASSERT_TRUE(ended) << ended.error().message();
            EXPECT_EQ(ended->exit_code, 0u) << ended->out << ended->err;
        }
        if (const std::string lost = losses(all); !lost.empty()) {
            ++tries_with_losses;
            first_loss = first_loss.empty() ? lost : first_loss;
        }
    }
    std::cout << "[ counts   ] " << tries_with_losses << " of " << tries << " tries lost something\n";
    EXPECT_EQ(tries_with_losses, 0) << first_loss;
}

TEST(TwoCopies, ASecondCopyWaitsForTheFirstAndPastItsBoundSaysAnotherCopyIsChangingTweaks) {
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
    TempFolder gate;
    Copy holder(gate, "holder", {"hold"});
    ASSERT_TRUE(holder.ready());

    const auto refused = tweak_lock(std::chrono::milliseconds(300));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Outra cópia do Velkora está alterando ajustes; tente de novo.");

    auto applied = std::async(std::launch::async, [] { return apply_by_id("game_mode"); });
    EXPECT_EQ(applied.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "it waits rather than refuse";
    EXPECT_FALSE(load_backup().entries.contains("game_mode"));
    let_go(gate);
    EXPECT_TRUE(applied.get());
    EXPECT_TRUE(load_backup().entries.contains("game_mode"));
    const auto ended = holder.finish();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_code, 0u) << ended->err;
}

#ifndef _WIN32
// The simulated registry's file is read, changed and written whole too: its own changes wait for a copy
// that holds the lock, and then start from what that copy wrote.
TEST(TwoCopies, TheSimulatedRegistrysOwnChangesWaitForAnotherCopyThatHoldsTheLock) {
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
    TempFolder gate;
    Copy holder(gate, "holder", {"hold"});
    ASSERT_TRUE(holder.ready());
    auto written = std::async(std::launch::async, [] {
        auto key = reg::reg_create(reg::RegRoot::CurrentUser, u"Software\\Microsoft\\GameBar",
                                   reg::reg_access::all_access);
        return key && reg::reg_set(*key, u"Mine", reg::reg_type::dword, {1, 0, 0, 0});
    });
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    let_go(gate);
    EXPECT_TRUE(written.get());
    EXPECT_EQ(testing::value_at(Hive::Hkcu, "Software\\Microsoft\\GameBar", "Mine"),
              (reg::RegValue{reg::reg_type::dword, {1, 0, 0, 0}}));
    ASSERT_TRUE(holder.finish());
}
#endif

} // namespace
} // namespace velkora::tweaks
