// A backup file that cannot be read, one that does not parse, a full disk, a folder sync that fails, and
// tweaks in effect with no entry: nothing the file holds is ever lost, and nobody is told all is well
// when it is not.
#include "app/bridge_call.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/batch.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/engine.hpp"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <regex>

#ifdef _WIN32
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"
#else
#include "helpers/file_faults.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkora::tweaks {
namespace {

using testing::BackupSandbox;
using testing::read_file;
using testing::value_at;

constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";

// The registry values every catalogue tweak names, so that "nothing changed" can be checked whole.
using Values = std::map<testing::ValueId, std::optional<platform::RegValue>>;

// Every file in the backup folder but backup.json, by name, with its bytes.
std::map<std::string, std::string> files_beside(const BackupSandbox& sandbox) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.folder(), error)) {
        if (entry.path().filename() != "backup.json") {
            files[entry.path().filename().string()] = read_file(entry.path()).value_or("<not a file>");
        }
    }
    return files;
}

bool is_kept_name(const std::string& name) {
    return std::regex_match(name, std::regex(R"(backup\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)"));
}

// Three tweaks applied, as the user left them.
class ThreeApplied : public ::testing::Test {
  public:
    testing::RegistryScratch registry;
    BackupSandbox sandbox;
    const std::vector<std::string> ids{"game_mode", "game_dvr_off", "mouse_accel_off"};

    void SetUp() override {
        for (const std::string& id : ids) {
            ASSERT_TRUE(apply_by_id(id));
        }
        ASSERT_EQ(load_backup().entries.size(), 3u);
    }
};

// A read that fails says nothing of what the file holds: the apply, the revert and "revert all" refuse
// with the read's error, whose text says `why`.
void expect_refused(std::string_view why) {
    const std::string prefix = "Não foi possível ler o backup";
    for (const auto& [what, result] : std::vector<std::pair<const char*, CommandResult<TweakDone>>>{
             {"apply", apply_by_id("hags_on")}, {"revert", revert_by_id("game_mode")}}) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().text.starts_with(prefix)) << result.error().text;
        EXPECT_NE(result.error().text.find(why), std::string::npos) << result.error().text;
    }
    // One cause for every tweak of a batch: the batch fails whole with it, and the page shows it.
    for (const auto& [what, batch] :
         std::vector<std::pair<const char*, CommandResult<std::vector<TweakOutcome>>>>{
             {"revert_all", revert_all_outcomes()}, {"apply_level", apply_level_outcomes(Level::Extremo)}}) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(batch);
        EXPECT_TRUE(batch.error().text.starts_with(prefix)) << batch.error().text;
        EXPECT_NE(batch.error().text.find(why), std::string::npos) << batch.error().text;
    }
}

// ... and change nothing, neither the file nor the registry; once the file reads again, every entry is
// there.
void expect_all_there(ThreeApplied& test, const std::optional<std::string>& bytes, const Values& values) {
    EXPECT_EQ(test.sandbox.file_bytes(), bytes);
    EXPECT_TRUE(files_beside(test.sandbox).empty()) << "nothing kept aside: nothing was unreadable";
    EXPECT_EQ(testing::catalogue_values(), values);
    ASSERT_TRUE(apply_by_id("hags_on"));
    EXPECT_EQ(load_backup().entries.size(), 4u);
}

#ifndef _WIN32
TEST_F(ThreeApplied, AReadFailingWithAnIoErrorOrRefusedRefusesEveryChangeAndLosesNoEntry) {
    const auto bytes = sandbox.file_bytes();
    const Values values = testing::catalogue_values();
    for (const auto& [error, why] : std::vector<std::pair<int, const char*>>{
             {EIO, "The system cannot read from the specified device."}, {EACCES, "Access is denied."}}) {
        SCOPED_TRACE(why);
        velkora::testing::FailingReads failing(sandbox.file(), error);
        ASSERT_EQ(load_backup().found, BackupFound::ReadFailed);
        expect_refused(why);
    }
    expect_all_there(*this, bytes, values);
}
#else
// Another program (a scanner, a backup tool) holds the file open without sharing it, past the read's
// retries.
TEST_F(ThreeApplied, AFileHeldWithoutSharingPastTheRetriesRefusesEveryChangeAndLosesNoEntry) {
    const auto bytes = sandbox.file_bytes();
    const Values values = testing::catalogue_values();
    {
        platform::win32::unique_file_handle hold(CreateFileW(sandbox.file().c_str(), GENERIC_READ, 0, nullptr,
                                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(hold);
        expect_refused("(os error 32)");
    }
    expect_all_there(*this, bytes, values);
}
#endif

// The file as the issue found it: entries lost to a file that did not parse. The tweaks stay in effect,
// and their reverts (one by one, or all at once) say that nothing can undo them.
TEST_F(ThreeApplied, ACorruptFileIsKeptAsideTheUserIsToldOnceAndRevertAllDoesNotSayAllIsWell) {
    const std::string torn = sandbox.file_bytes()->substr(0, 40);
    sandbox.write(torn);

    const auto applied = app::testing::call_bridge("apply_tweak", Json{{"id", "hags_on"}});
    ASSERT_TRUE(applied && applied->ok) << (applied ? applied->json : "");
    const Json notice = Json::parse(applied->json);
    ASSERT_TRUE(notice.is_string()) << applied->json;
    const auto kept = files_beside(sandbox);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(is_kept_name(kept.begin()->first)) << kept.begin()->first;
    EXPECT_EQ(kept.begin()->second, torn);
    EXPECT_NE(notice.get<std::string>().find(kept.begin()->first), std::string::npos) << notice;
    std::cout << "[ notice   ] " << notice.get<std::string>() << "\n";

    const auto again = app::testing::call_bridge("apply_tweak", Json{{"id", "fso_off"}});
    ASSERT_TRUE(again && again->ok);
    EXPECT_EQ(again->json, "null") << "told once";

    const auto revert = revert_by_id("game_mode");
    ASSERT_FALSE(revert);
    EXPECT_EQ(revert.error().text, "Não há backup para reverter Modo de Jogo do Windows: o ajuste está "
                                   "aplicado, mas o backup não guarda os valores de antes dele");
    auto outcomes = revert_all_outcomes().value();
    std::ranges::sort(outcomes, {}, &TweakOutcome::id);
    std::vector<std::pair<std::string, bool>> seen;
    for (const TweakOutcome& outcome : outcomes) {
        seen.emplace_back(outcome.id, outcome.ok);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"fso_off", true},
                                                               {"game_dvr_off", false},
                                                               {"game_mode", false},
                                                               {"hags_on", true},
                                                               {"mouse_accel_off", false}}));
}

TEST(RevertWithoutEntry, ATweakNotInEffectWithNoEntryRevertsAsASuccessWithNothingDone) {
    testing::RegistryScratch registry;
    BackupSandbox sandbox;
    testing::seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 0);
    EXPECT_EQ(revert_by_id("game_mode"), (CommandResult<TweakDone>{}));
    EXPECT_EQ(revert_by_id("no_such_tweak"), (CommandResult<TweakDone>{}));
    EXPECT_FALSE(std::filesystem::exists(sandbox.file()));
    EXPECT_TRUE(revert_all_outcomes().value().empty());

    // The same values set by hand, as another program would: in effect, and nothing to undo them with.
    const std::vector<Tweak> tweaks = catalogue();
    const auto game_mode = std::ranges::find(tweaks, std::string_view("game_mode"), &Tweak::id);
    for (const RegChange& change : game_mode->changes()) {
        testing::seed_dword(change.hive, change.path, change.name, std::get<Dword>(change.value).number);
    }
    EXPECT_FALSE(revert_by_id("game_mode"));
    ASSERT_EQ(revert_all_outcomes().value().size(), 1u);
}

// A batch tells the notice in the outcome of the tweak whose save kept the file aside.
TEST(CorruptBackup, ALevelAppliedOverItCarriesTheNoticeInTheFirstOutcomeOnly) {
    testing::RegistryScratch registry;
    BackupSandbox sandbox;
    velkora::testing::HelperScript powercfg("powercfg");
    powercfg.on("*", velkora::testing::Answer{"", "", 1});
    sandbox.write("{\"t\":");
    const auto reply = app::testing::call_bridge("apply_level", Json{{"level", "leve"}});
    ASSERT_TRUE(reply && reply->ok);
    const Json outcomes = Json::parse(reply->json);
    std::size_t notices = 0;
    for (const Json& outcome : outcomes) {
        notices += outcome.contains("notice") ? 1 : 0;
    }
    EXPECT_EQ(notices, 1u) << reply->json;
    EXPECT_EQ(files_beside(sandbox).size(), 1u);
}

#ifndef _WIN32
// A FIFO at the file's place would block the load, with tweak_lock held, until some writer came.
TEST(CorruptBackup, AFifoInTheFilesPlaceIsNotWaitedForButKeptAsideAsNoFile) {
    testing::RegistryScratch registry;
    BackupSandbox sandbox;
    std::filesystem::create_directories(sandbox.folder());
    ASSERT_EQ(::mkfifo(sandbox.file().c_str(), 0600), 0);
    EXPECT_EQ(load_backup().found, BackupFound::Unreadable);
    const auto applied = apply_by_id("game_mode");
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->notice);
    EXPECT_EQ(load_backup().entries.size(), 1u);
    std::size_t fifos = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) {
        fifos += entry.is_fifo() && is_kept_name(entry.path().filename().string()) ? 1 : 0;
    }
    EXPECT_EQ(fifos, 1u);
}

// A small file system of its own, mounted in the test's folder in a mount namespace of the test's own,
// so nothing is left mounted whatever happens.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directories(at);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_not_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount("velkora-test", at.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            why_not_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

    // Writes into a file beside the backup until the disk is full.
    void fill() const {
        const auto filler = at_ / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    void free_space() const { std::filesystem::remove(at_ / "filler"); }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_not_;
};

// A full disk refuses the save before anything moves: the file, corrupt or whole, stays under its name,
// nothing is kept aside and no registry value is written.
TEST(FullDisk, RefusesTheApplyBeforeAnythingMovesAndTheNextApplyOnFreeSpaceKeepsTheCorruptFile) {
    testing::RegistryScratch registry;
    testing::ScratchFolder scratch;
    SmallFileSystem disk(scratch.path() / "disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system of our own could be mounted here (" << disk.why_not() << ")";
    }
    testing::ScopedNativeEnvironment appdata("APPDATA", (scratch.path() / "disk").native());
    const auto folder = scratch.path() / "disk" / "Velkora";
    const auto file = folder / "backup.json";
    const std::string whole = backup_text({{"power_plan", PowerPlan{"p", "c", true}}});
    for (const std::string& bytes : {std::string("{\"t\":") + std::string(3000, ' '), whole}) {
        const bool corrupt = bytes != whole;
        SCOPED_TRACE(corrupt ? "a corrupt file" : "a whole file");
        testing::write_file(file, bytes);
        const Values values = testing::catalogue_values();
        disk.fill();
        const auto applied = apply_by_id("game_mode");
        ASSERT_FALSE(applied);
        EXPECT_NE(applied.error().text.find("There is not enough space on the disk."), std::string::npos)
            << applied.error().text;
        EXPECT_EQ(read_file(file), bytes);
        std::size_t others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            others += entry.path() != file ? 1 : 0;
        }
        EXPECT_EQ(others, 0u) << "nothing kept aside, no temporary file left";
        EXPECT_EQ(testing::catalogue_values(), values);

        disk.free_space();
        const auto on_free_space = apply_by_id("game_mode");
        ASSERT_TRUE(on_free_space) << on_free_space.error().text;
        EXPECT_EQ(on_free_space->notice.has_value(), corrupt);
        ASSERT_TRUE(revert_by_id("game_mode"));
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path() != file) {
                EXPECT_EQ(read_file(entry.path()), bytes);
                std::filesystem::remove(entry.path());
            }
        }
    }
}

// The rename into place is on disk only once the folder is: a folder sync that fails fails the save,
// unless the file system cannot sync folders at all.
TEST(FolderSync, AFailedSyncOfTheFolderFailsTheSaveButOneTheFileSystemCannotDoIsFine) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    for (const auto& [error, fails] :
         std::vector<std::pair<int, bool>>{{EIO, true}, {ENOSPC, true}, {EINVAL, false}, {ENOTSUP, false}}) {
        SCOPED_TRACE(std::strerror(error));
        velkora::testing::FailingFolderSyncs failing(sandbox.folder(), error);
        const auto saved = save_backup({{"t", Registry{}}}, BackupFound::Read);
        EXPECT_EQ(!saved, fails);
        if (!saved) {
            EXPECT_TRUE(saved.error().text.starts_with("Não foi possível salvar o backup: "));
        }
    }
}

TEST(FolderSync, TheFirstSaveSyncsTheFolderItCreatedAndTheOneAboveIt) {
    BackupSandbox sandbox;
    velkora::testing::FolderSyncRecorder recorder;
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    EXPECT_TRUE(recorder.synced(sandbox.folder()));
    EXPECT_TRUE(recorder.synced(sandbox.folder().parent_path())) << "the new folder's own entry";
}
#endif

} // namespace
} // namespace velkora::tweaks
