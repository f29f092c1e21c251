// The backup file under concurrent readers and writers, with unreadable contents and with leftovers of
// killed saves.
#include "registry_scratch.hpp"
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/engine.hpp"
#include "tweaks_test_support.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#ifdef _WIN32
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"
#else
#include "platform/posix/fd.hpp"

#include <fcntl.h>
#include <unistd.h>
#endif

namespace velkora::tweaks {
namespace {

using namespace std::string_literals;
using testing::BackupSandbox;
using testing::read_file;

// Entries of 64 data bytes, each byte on a line of its own: a file of some 40 KiB that takes a moment to
// read.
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

// The files kept aside as unreadable, by name, with their bytes; a name of any other form fails the test.
std::map<std::string, std::string> kept_aside(const BackupSandbox& sandbox) {
    std::map<std::string, std::string> kept;
    for (const auto& [name, bytes] : files_beside(sandbox)) {
        // What it was, why it was kept and when, in UTC; a second one in the same second gets a number.
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(backup\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)")))
            << name;
        kept[name] = bytes;
    }
    return kept;
}

std::set<std::string> bytes_of(const std::map<std::string, std::string>& files) {
    std::set<std::string> bytes;
    for (const auto& [name, file_bytes] : files) {
        bytes.insert(file_bytes);
    }
    return bytes;
}

// The program's own unlocked readers (the listing, the first load of revert-all), scanners and indexers
// open the file at any moment; a save must neither fail nor show them a torn file meanwhile.
TEST(BackupFile, IsReplacedAThousandTimesWhileAnotherThreadKeepsReadingIt) {
    BackupSandbox sandbox;
    const BackupMap old_map = map_of("old", 40);
    const BackupMap new_map = map_of("new", 60);
    ASSERT_TRUE(save_backup(old_map, BackupFound::Missing));

    std::atomic<bool> saving{true};
    std::size_t loads = 0, saw_old = 0, saw_new = 0, saw_other = 0;
    std::thread reader([&] {
        while (saving) {
            const BackupMap loaded = load_backup().entries;
            ++loads;
            (loaded == old_map ? saw_old : loaded == new_map ? saw_new : saw_other) += 1;
        }
    });
    int saved = 0;
    std::string first_failure;
    for (int i = 0; i < 1000; ++i) {
        const auto result = save_backup(i % 2 == 0 ? new_map : old_map, BackupFound::Read);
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
    EXPECT_EQ(load_backup().entries, old_map);
    EXPECT_TRUE(files_beside(sandbox).empty()) << "no temporary file stays";
}

// Writers in other processes, containers or hosts that share the folder save at the same moment. Threads
// of one process stand in for them: their temporary files exclude each other just the same.
TEST(BackupFile, WritersSavingAtTheSameMomentNeverTakeEachOthersTemporaryFiles) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    constexpr int writers = 4;
    constexpr int saves_each = 50;
    std::vector<BackupMap> maps;
    for (int w = 0; w < writers; ++w) {
        maps.push_back(map_of("writer" + std::to_string(w) + "-", 4));
    }
    std::atomic<int> failed{0};
    std::vector<std::string> first_failure(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < saves_each; ++i) {
                if (auto saved = save_backup(maps[w], BackupFound::Read); !saved) {
                    ++failed;
                    first_failure[w] = saved.error().text;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed, 0) << first_failure[0] << first_failure[1] << first_failure[2] << first_failure[3];
    const LoadedBackup last = load_backup();
    EXPECT_EQ(last.found, BackupFound::Read);
    EXPECT_NE(std::ranges::find(maps, last.entries), maps.end()) << "the file is one writer's whole map";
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
        const LoadedBackup loaded = load_backup();
        EXPECT_EQ(loaded.found, BackupFound::Unreadable);
        BackupMap map = loaded.entries;
        EXPECT_TRUE(map.empty()) << "the visible behaviour stays: it loads as empty";
        map.emplace(why, PowerPlan{"p", "c", true});
        BackupFile file{loaded.found, std::nullopt};
        ASSERT_TRUE(save_backup(map, file));
        EXPECT_EQ(sandbox.file_bytes(), backup_text(map));
        ASSERT_TRUE(file.kept) << "the save says where it kept the file";
        EXPECT_EQ(read_file(*file.kept), bytes);
        // A second save of the same operation replaces its own new file, which it does not keep.
        ASSERT_TRUE(save_backup(map, file));
        EXPECT_EQ(file.found, BackupFound::Read);
        kept_bytes.insert(bytes);
    }
    EXPECT_EQ(bytes_of(kept_aside(sandbox)), kept_bytes)
        << "each one kept, none over an earlier one saved in the same second";

    // Nothing is lost by replacing a valid file, a file of blanks or no file at all: nothing is kept.
    for (const std::string& harmless : {""s, " \n"s, R"({"t":{"kind":"Registry","entries":[]}})"s}) {
        sandbox.write(harmless);
        const LoadedBackup loaded = load_backup();
        ASSERT_TRUE(save_backup(loaded.entries, loaded.found));
    }
    std::filesystem::remove(sandbox.file());
    ASSERT_TRUE(save_backup({}, load_backup().found));
    EXPECT_EQ(files_beside(sandbox).size(), unreadable.size());
}

#ifdef _WIN32
// Another program (a scanner, a backup tool) holds the file open without sharing it until released.
class ExclusiveHold {
  public:
    explicit ExclusiveHold(const std::filesystem::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr)) {}
    bool held() const { return static_cast<bool>(handle_); }
    void release() { handle_.reset(); }

  private:
    platform::win32::unique_file_handle handle_;
};

// The same, released by itself after a moment.
class MomentaryHold {
  public:
    MomentaryHold(const std::filesystem::path& file, std::chrono::milliseconds moment)
        : hold_(file), release_([this, moment] {
              std::this_thread::sleep_for(moment);
              hold_.release();
          }) {}
    ~MomentaryHold() { release_.join(); }
    bool held() const { return hold_.held(); }

  private:
    ExclusiveHold hold_;
    std::thread release_;
};

// Longer than a read's retries (some 1.3 s), shorter than those of the read and the move together.
constexpr auto hold_past_the_retries = std::chrono::milliseconds(1800);

TEST(BackupFile, AFileHeldExclusivelyForAMomentIsReadAndReplacedOnceItIsFree) {
    BackupSandbox sandbox;
    const BackupMap before = map_of("held", 3);
    ASSERT_TRUE(save_backup(before, BackupFound::Missing));
    {
        MomentaryHold hold(sandbox.file(), std::chrono::milliseconds(300));
        ASSERT_TRUE(hold.held());
        const LoadedBackup loaded = load_backup();
        EXPECT_EQ(loaded.entries, before) << "the read waited for the hold to end";
        EXPECT_EQ(loaded.found, BackupFound::Read);
    }
    const BackupMap after = map_of("after", 2);
    {
        MomentaryHold hold(sandbox.file(), std::chrono::milliseconds(300));
        ASSERT_TRUE(hold.held());
        ASSERT_TRUE(save_backup(after, BackupFound::Read));
    }
    EXPECT_EQ(load_backup().entries, after);
    EXPECT_TRUE(files_beside(sandbox).empty()) << "a held file is not an unreadable one";
}

// A reader that shares no deletion (an older copy of the program, a scanner) makes a save wait to replace
// the file. The waiting save keeps its temporary file open all along, so the sweep of another writer
// that saves meanwhile cannot take it; closed, it would be a leftover to that sweep.
TEST(BackupFile, ASaveWaitingForAReaderKeepsItsTemporaryFileFromOtherWritersSweeps) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    platform::win32::unique_file_handle reader(CreateFileW(sandbox.file().c_str(), GENERIC_READ,
                                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    const BackupMap first = map_of("first", 2);
    const BackupMap second = map_of("second", 2);
    CommandResult<void> first_saved, second_saved;
    std::thread first_writer([&] { first_saved = save_backup(first, BackupFound::Read); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the first one is waiting by now
    std::thread second_writer([&] { second_saved = save_backup(second, BackupFound::Read); });
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    reader.reset();
    first_writer.join();
    second_writer.join();
    EXPECT_TRUE(first_saved) << first_saved.error().text;
    EXPECT_TRUE(second_saved) << second_saved.error().text;
    const BackupMap last = load_backup().entries;
    EXPECT_TRUE(last == first || last == second);
    EXPECT_TRUE(files_beside(sandbox).empty());
}

TEST(BackupFile, AFileHeldPastTheRetriesThroughTheSaveIsNeitherReplacedNorMoved) {
    BackupSandbox sandbox;
    const BackupMap before = map_of("held", 3);
    ASSERT_TRUE(save_backup(before, BackupFound::Missing));
    const auto old_bytes = sandbox.file_bytes();
    ExclusiveHold hold(sandbox.file());
    ASSERT_TRUE(hold.held());
    const LoadedBackup loaded = load_backup();
    ASSERT_EQ(loaded.found, BackupFound::ReadFailed);
    const auto saved = save_backup({{"t", Registry{}}}, loaded.found);
    hold.release();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text.starts_with("Não foi possível salvar o backup: ")) << saved.error().text;
    EXPECT_EQ(sandbox.file_bytes(), old_bytes);
    EXPECT_TRUE(files_beside(sandbox).empty());
}
#endif

// Whatever lies at the file's place by the time of the save (a whole file that another copy has written
// since), the save keeps it aside when the load found it
// unreadable: a second look that found it readable would let the save write a one-entry map over it.
TEST(BackupFile, TheSaveKeepsAsideWhatTheLoadCouldNotReadWhateverLiesThereByThen) {
    const std::string whole = backup_text({{"a", PowerPlan{"p", "c", true}}, {"b", Registry{}}});
    struct Case {
        const char* what;
        std::function<void(const BackupSandbox&)> before_load;
        std::function<void(const BackupSandbox&)> before_save;
    };
    std::vector<Case> cases{
        {"torn, then whole", [](const BackupSandbox& sandbox) { sandbox.write("{\"t\":"); },
         [&](const BackupSandbox& sandbox) { sandbox.write(whole); }},
        {"a folder in its place, then a whole file",
         [](const BackupSandbox& sandbox) { std::filesystem::create_directories(sandbox.file()); },
         [&](const BackupSandbox& sandbox) {
             std::filesystem::remove(sandbox.file());
             sandbox.write(whole);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSandbox sandbox;
        std::filesystem::create_directories(sandbox.folder());
        c.before_load(sandbox);
        LoadedBackup loaded = load_backup();
        c.before_save(sandbox);
        ASSERT_EQ(loaded.found, BackupFound::Unreadable);
        loaded.entries.emplace("new", Registry{});
        ASSERT_TRUE(save_backup(loaded.entries, loaded.found));
        EXPECT_EQ(bytes_of(kept_aside(sandbox)), std::set{whole});
        EXPECT_EQ(load_backup().entries, loaded.entries);
    }
}

// The engine hands the save what its load found.
TEST(BackupFile, AnApplyOverAFileItCouldNotReadKeepsThatFileBeside) {
    testing::RegistryScratch registry;
    BackupSandbox sandbox;
    const std::string torn = R"({"t":{"kind":"Registry","entr)";
    sandbox.write(torn);
    ASSERT_TRUE(apply_by_id("game_mode"));
    EXPECT_EQ(bytes_of(kept_aside(sandbox)), std::set{torn});
    const BackupMap after = load_backup().entries;
    EXPECT_EQ(after.size(), 1u);
    EXPECT_TRUE(after.contains("game_mode"));
#ifdef _WIN32
    // A hold that outlasts the load's retries is no corrupt file: the apply is refused, and neither the
    // file nor the registry changes.
    const BackupMap held_entries = map_of("held", 3);
    const std::string held_bytes = backup_text(held_entries);
    ASSERT_TRUE(revert_by_id("game_mode"));
    std::filesystem::remove_all(sandbox.folder());
    sandbox.write(held_bytes);
    {
        MomentaryHold hold(sandbox.file(), hold_past_the_retries);
        ASSERT_TRUE(hold.held());
        const auto refused = apply_by_id("game_mode");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text.starts_with("Não foi possível ler o backup"))
            << refused.error().text;
    }
    EXPECT_EQ(sandbox.file_bytes(), held_bytes);
    EXPECT_TRUE(files_beside(sandbox).empty());
    EXPECT_FALSE(testing::value_at(Hive::Hkcu, R"(Software\Microsoft\GameBar)", "AllowAutoGameMode"));
#endif
}

std::string own_pid() {
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(::getpid());
#endif
}

#ifdef _WIN32
const std::string temporary_prefix = "backup.json.";
#else
const std::string temporary_prefix = ".backup.json.";
#endif

// A save killed between writing its temporary file and moving it into place leaves that file behind, and
// nobody holds it any more.
TEST(BackupFile, TheNextSaveRemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    BackupSandbox sandbox;
    ASSERT_TRUE(save_backup({}, BackupFound::Missing));
    testing::ScratchFolder elsewhere;
    const auto outside = elsewhere.path() / "outside.txt";
    testing::write_file(outside, "outside");
    const std::string& temporary = temporary_prefix;
    const std::vector<std::string> leftovers{
        temporary + "0f1e2d3c4b5a6978.tmp", // a random name, as every save now writes
        temporary + "ffffffffffffffff.tmp", // the longest such name
        temporary + own_pid() + ".tmp",     // an older build's: its writer's process number
        temporary + "1.tmp",                // the same, whatever runs under that number now
        temporary + "99999999.tmp",
    };
    const std::vector<std::string> kept_files{
        temporary + "x.tmp",                 // not hexadecimal digits
        temporary + "0f1e2d3c4b5a69780.tmp", // more digits than we write
        temporary + ".tmp",                  // no digits at all
        temporary + "99999999.tmp.old",      // another ending
        temporary + "99999999.tmpx",         // another ending
        "backup.json.unreadable-x",          // a kept unreadable file
#ifndef _WIN32
        "backup.json.99999999.tmp",         // the other build's name
        temporary + "0F1E2D3C4B5A6978.tmp", // not the digits we write (on Windows the same name)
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
#ifndef _WIN32
    const auto link = sandbox.folder() / (temporary + "99999997.tmp");
    std::filesystem::create_symlink(outside, link);
#endif

    ASSERT_TRUE(save_backup({{"t", Registry{}}}, BackupFound::Read));

#ifndef _WIN32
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
    EXPECT_EQ(load_backup().entries, (BackupMap{{"t", Registry{}}}));
}

// A writer of another copy of the program, in the middle of its save: it has written its temporary file
// whole and holds it as every writer does (on Linux an open-file lock, on Windows an open handle; this one
// even shares reading, writing and deletion) until it has moved it into place.
class LiveWriter {
  public:
    LiveWriter(const std::filesystem::path& file, std::string_view bytes) : file_(file) {
        testing::write_file(file, bytes);
#ifdef _WIN32
        handle_.reset(CreateFileW(file.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
        handle_.reset(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (handle_ && ::fcntl(handle_.get(), F_OFD_SETLK, &lock) != 0) {
            handle_.reset();
        }
#endif
    }
    bool holding() const {
        return static_cast<bool>(handle_);
    }
    // Lets go and moves its file into place, as its save does last; whether that worked.
    bool finish(const std::filesystem::path& target) {
        handle_.reset();
        std::error_code error;
        std::filesystem::rename(file_, target, error);
        return !error;
    }

  private:
    std::filesystem::path file_;
#ifdef _WIN32
    platform::win32::unique_file_handle handle_;
#else
    platform::posix::unique_fd handle_;
#endif
};

// Two copies in different containers or hosts sharing the folder may run under the same process number,
// and an older build named its temporary file after it: a save must never take such a file, nor any
// other that a live writer holds, whatever its name.
TEST(BackupFile, ASaveNeverTakesTheTemporaryFileOfAWriterThatIsStillSaving) {
    const std::vector<std::pair<const char*, std::string>> names{
        {"named after our own process number", temporary_prefix + own_pid() + ".tmp"},
        {"named as this build names them", temporary_prefix + "0f1e2d3c4b5a6978.tmp"},
        {"named after process number 1", temporary_prefix + "1.tmp"},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        BackupSandbox sandbox;
        ASSERT_TRUE(save_backup({}, BackupFound::Missing));
        const BackupMap theirs = map_of("theirs", 3);
        const auto their_file = sandbox.folder() / name;
        LiveWriter writer(their_file, backup_text(theirs));
        ASSERT_TRUE(writer.holding());

        ASSERT_TRUE(save_backup({{"ours", Registry{}}}, BackupFound::Read));
        EXPECT_EQ(load_backup().entries, (BackupMap{{"ours", Registry{}}}));
        EXPECT_EQ(read_file(their_file), backup_text(theirs)) << "their file is neither removed nor written";

        ASSERT_TRUE(writer.finish(sandbox.file()));
        EXPECT_EQ(load_backup().entries, theirs) << "their save ends with their whole file in place";
    }
}

} // namespace
} // namespace velkora::tweaks
