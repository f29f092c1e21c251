// The backup file under concurrent readers, with unreadable contents and with leftovers of killed saves.
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks_test_support.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <unistd.h>
#endif

namespace velkora::tweaks {
namespace {

using namespace std::string_literals;
using testing::BackupSandbox;
using testing::read_file;

// Entries of 64 data bytes, each byte on a line of its own: a file of some 40 KiB that takes a moment to read.
BackupMap map_of(std::string_view prefix, std::size_t entries) {
    BackupMap map;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string number = std::to_string(i);
        map.emplace(
            std::string(prefix).append(number),
            Registry{{RegBackup{Hive::Hkcu, R"(Software\Velkora\Test)", std::string("N").append(number),
                                RawVal{3, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i))}}}});
    }
    return map;
}

// Every file in the backup folder but backup.json itself, by name, with its bytes.
std::map<std::string, std::string> files_beside(const BackupSandbox& sandbox) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) {
        if (entry.path().filename() != "backup.json") {
            files[entry.path().filename().string()] = read_file(entry.path()).value_or("<unreadable>");
        }
    }
    return files;
}

// The program's own unlocked readers (the listing, the first load of revert-all), scanners and indexers
// open the file at any moment; a save must neither fail nor show them a torn file meanwhile.
TEST(BackupFile, IsReplacedAThousandTimesWhileAnotherThreadKeepsReadingIt) {
    BackupSandbox sandbox;
    const BackupMap old_map = map_of("old", 40);
    const BackupMap new_map = map_of("new", 60);
    ASSERT_TRUE(save_backup(old_map));

    std::atomic<bool> saving{true};
    std::size_t loads = 0, saw_old = 0, saw_new = 0, saw_other = 0;
    std::thread reader([&] {
        while (saving) {
            const BackupMap loaded = load_backup();
            ++loads;
            (loaded == old_map ? saw_old : loaded == new_map ? saw_new : saw_other) += 1;
        }
    });
    int saved = 0;
    std::string first_failure;
    for (int i = 0; i < 1000; ++i) {
        const auto result = save_backup(i % 2 == 0 ? new_map : old_map);
        if (result) {
            ++saved;
        } else if (first_failure.empty()) {
            first_failure = result.error().text;
        }
    }
    saving = false;
    reader.join();
    std::cout << "[ counts   ] " << saved << " of 1000 saves succeeded; " << loads << " loads saw " << saw_old
              << " old, " << saw_new << " new, " << saw_other << " neither\n";
    EXPECT_EQ(saved, 1000) << first_failure;
    EXPECT_EQ(saw_other, 0u);
    EXPECT_GT(loads, 0u);
    EXPECT_EQ(load_backup(), old_map);
    EXPECT_TRUE(files_beside(sandbox).empty()) << "no temporary file stays";
}

// An unreadable file counts as empty, so the next save would lose every entry in it: it is kept aside.
TEST(BackupFile, AnUnreadableFileIsKeptBesideTheNewOneByteForByte) {
    BackupSandbox sandbox;
    const std::vector<std::pair<const char*, std::string>> unreadable{
        {"a record that breaks a rule", R"({"t":{"kind":"Registry","entries":[{"hive":"Hkcu"}]}})"},
        {"a NUL byte after the object", "{\"t\":{\"kind\":\"Registry\",\"entries\":[]}}\0x"s},
        {"torn in the middle", R"({"t":{"kind":"Registry","entr)"},
    };
    std::set<std::string> kept_bytes;
    for (const auto& [why, bytes] : unreadable) {
        SCOPED_TRACE(why);
        sandbox.write(bytes);
        BackupMap map = load_backup();
        EXPECT_TRUE(map.empty()) << "the visible behaviour stays: it loads as empty";
        map.emplace(why, PowerPlan{"p", "c", true});
        ASSERT_TRUE(save_backup(map));
        EXPECT_EQ(sandbox.file_bytes(), backup_text(map));
        kept_bytes.insert(bytes);
    }
    std::set<std::string> found_bytes;
    for (const auto& [name, bytes] : files_beside(sandbox)) {
        // What it was, why it was kept and when, in UTC; a second one in the same second gets a number.
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(backup\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)")))
            << name;
        found_bytes.insert(bytes);
    }
    EXPECT_EQ(found_bytes, kept_bytes) << "each one kept, none over an earlier one saved in the same second";

    // Nothing is lost by replacing a valid file, a file of blanks or no file at all: nothing is kept.
    for (const std::string& harmless : {""s, " \n"s, R"({"t":{"kind":"Registry","entries":[]}})"s}) {
        sandbox.write(harmless);
        ASSERT_TRUE(save_backup(load_backup()));
    }
    std::filesystem::remove(sandbox.file());
    ASSERT_TRUE(save_backup({}));
    EXPECT_EQ(files_beside(sandbox).size(), unreadable.size());
}

#ifdef _WIN32
// Another program holds the file open without sharing it, for a moment.
class ExclusiveHold {
  public:
    ExclusiveHold(const std::filesystem::path& file, std::chrono::milliseconds moment)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr)),
          release_([this, moment] {
              std::this_thread::sleep_for(moment);
              CloseHandle(handle_);
          }) {}
    ~ExclusiveHold() { release_.join(); }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
    std::thread release_;
};

TEST(BackupFile, AFileHeldExclusivelyForAMomentIsReadAndReplacedOnceItIsFree) {
    BackupSandbox sandbox;
    const BackupMap before = map_of("held", 3);
    ASSERT_TRUE(save_backup(before));
    {
        ExclusiveHold hold(sandbox.file(), std::chrono::milliseconds(300));
        ASSERT_TRUE(hold.held());
        EXPECT_EQ(load_backup(), before) << "the read waited for the hold to end";
    }
    const BackupMap after = map_of("after", 2);
    {
        ExclusiveHold hold(sandbox.file(), std::chrono::milliseconds(300));
        ASSERT_TRUE(hold.held());
        ASSERT_TRUE(save_backup(after));
    }
    EXPECT_EQ(load_backup(), after);
    EXPECT_TRUE(files_beside(sandbox).empty()) << "a held file is not an unreadable one";
}
#endif

std::string own_pid() {
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(::getpid());
#endif
}

// A save killed between writing its temporary file and moving it into place leaves that file behind.
TEST(BackupFile, TheNextSaveRemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({}));
    testing::ScratchFolder elsewhere;
    const auto outside = elsewhere.path() / "outside.txt";
    testing::write_file(outside, "outside");
#ifdef _WIN32
    const std::string temporary = "backup.json.";
#else
    const std::string temporary = ".backup.json.";
#endif
    // A process number far above any the system hands out: that save has certainly ended.
    const std::vector<std::string> leftovers{temporary + own_pid() + ".tmp", temporary + "99999999.tmp"};
    const std::vector<std::string> kept_files{
        temporary + "x.tmp",            // not a process number
        temporary + "99999999.tmp.old", // another ending
        temporary + "99999999.tmpx",    // another ending
        "backup.json.unreadable-x",     // a kept unreadable file
#ifndef _WIN32
        "backup.json.99999999.tmp", // the other build's name
        temporary + "1.tmp",        // its writer is running: it may be saving right now
#endif
    };
    for (const auto& name : leftovers) {
        testing::write_file(sandbox.folder() / name, "{\"t\":");
    }
    for (const auto& name : kept_files) {
        testing::write_file(sandbox.folder() / name, name);
    }
    const auto folder_of_our_name = sandbox.folder() / (temporary + "99999998.tmp");
    std::filesystem::create_directory(folder_of_our_name);
#ifdef _WIN32
    // Another copy of the program in the middle of its own save keeps its file open.
    const auto running_save = sandbox.folder() / (temporary + "99999997.tmp");
    testing::write_file(running_save, "writing");
    const HANDLE writer = CreateFileW(running_save.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
#else
    const auto link = sandbox.folder() / (temporary + "99999997.tmp");
    std::filesystem::create_symlink(outside, link);
#endif

    ASSERT_TRUE(save_backup({{"t", Registry{}}}));

#ifdef _WIN32
    CloseHandle(writer);
    EXPECT_EQ(read_file(running_save), "writing");
#else
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a link is never followed or removed";
#endif
    for (const auto& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(sandbox.folder() / name)) << name;
    }
    for (const auto& name : kept_files) {
        EXPECT_EQ(read_file(sandbox.folder() / name), name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_of_our_name));
    EXPECT_EQ(read_file(outside), "outside");
    EXPECT_EQ(load_backup(), (BackupMap{{"t", Registry{}}}));
}

} // namespace
} // namespace velkora::tweaks
