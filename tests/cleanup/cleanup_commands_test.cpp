/*
 * Tests the cleanup commands on scratch folders. scan_cleanup_with lists each target with its
 * measured bytes and files, and run_cleanup_with deletes the chosen targets and reports freed
 * bytes and file count. recycle_bin_stats and stats_from read the Recycle Bin. The fixture points
 * TEMP, LOCALAPPDATA and the machine roots under root_ and fakes the Trash under trash_home_, with
 * a files and an info folder. Tests that touch the Recycle Bin skip when it is not the scratch
 * one.
 */
#include "app/bridge_call.hpp"
#include "cleanup/cleanup_commands.hpp"
#include "cleanup/recycle_bin_stats.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

namespace velkora::cleanup {
namespace {

using testing::count_files;
using testing::native;
using testing::write_file;
namespace fs = testing::fs;

class CleanupCommands : public testing::ScratchTest {
  protected:
    fs::path temp() const { return root_ / "temp"; }
    fs::path trash() const { return trash_home_ / "Trash"; }

    // Tests that never call this leave TEMP as the scratch setup has it, which the unset-TEMP test
    // expects to match no folder.
    void point_temp_here() { set_variable("TEMP", native(temp())); }

    // An item in the Trash, with its info file as the desktop puts it there.
    void trash_file(const std::string& name, std::uintmax_t size) {
        write_file(trash() / "files" / name, size);
        write_file(trash() / "info" / (name + ".trashinfo"), 0);
    }

    // The machine's folders in the test's own Windows folder and ProgramData, the user's with this
    // system's user rights.
    testing::ScratchMachineRoots roots() const { return {root_ / "Windows", root_ / "data"}; }
    // scan() and run() call value(), so an error result throws and fails the test instead of
    // producing a report.
    Json scan() const { return scan_cleanup_with(platform::SystemUserRights(), roots()).value(); }
    Json run(const std::vector<std::string>& ids) const {
        return run_cleanup_with(ids, platform::SystemUserRights(), roots()).value();
    }

    // Looks an entry up by its id field so checks do not depend on position; an absent id throws,
    // naming the id.
    static const Json& item(const Json& items, std::string_view id) {
        for (const Json& entry : items) {
            if (entry["id"].get<std::string>() == id) {
                return entry;
            }
        }
        throw std::runtime_error("no item " + std::string(id));
    }
};

// The run report as the commands build it: freed, then files. That key order matters for the exact
// JSON text the bridge test compares.
Json report(std::uint64_t freed, std::uint64_t files) {
    Json expected = Json::object();
    expected["freed"] = freed;
    expected["files"] = files;
    return expected;
}

TEST_F(CleanupCommands, ScanAnswersTenItemsInTableOrderAlsoWhenNothingIsFound) {
    const Json items = scan();
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), 10u);
    // Every entry must carry exactly these six keys in this order. With nothing in the scratch
    // folders, each byte and file count is zero.
    const char* ids[] = {"temp_user", "temp_windows", "windows_update", "dx_shader", "nvidia_cache",
                         "amd_cache", "crash_logs",   "thumbnails",     "prefetch",  "recycle_bin"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        const Json& entry = items[i];
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"id", "name", "desc", "defaultSelected", "bytes", "files"}));
        EXPECT_EQ(entry["id"], ids[i]);
        EXPECT_EQ(entry["bytes"], 0u);
        EXPECT_EQ(entry["files"], 0u);
    }
    EXPECT_EQ(item(items, "recycle_bin")["defaultSelected"], false);
    EXPECT_EQ(item(items, "temp_user")["name"], "Arquivos temporários do usuário");
}

TEST_F(CleanupCommands, ScanMeasuresEachTargetInItsOwnFolders) {
    if (!recycle_bin_is_scratch_) {
        GTEST_SKIP() << "the Recycle Bin here is the user's own";
    }
    point_temp_here();
    write_file(temp() / "setup.tmp", 100);
    write_file(temp() / "nested" / "log.txt", 50);
    const fs::path local = root_ / "local";
    const fs::path data = root_ / "data";
    set_variable("LOCALAPPDATA", native(local));
    write_file(local / "NVIDIA" / "DXCache" / "a.bin", 1);
    write_file(data / "NVIDIA Corporation" / "NV_Cache" / "b.bin", 2);
    write_file(local / "Microsoft" / "Windows" / "Explorer" / "thumbcache_96.db", 3);
    write_file(local / "Microsoft" / "Windows" / "Explorer" / "iconcache_96.db", 4);
    write_file(root_ / "Windows" / "Prefetch" / "APP.pf", 5);
    write_file(root_ / "Windows" / "Minidump" / "dump.dmp", 6);
    trash_file("old.txt", 7);

    const Json items = scan();
    // nvidia_cache adds the 1-byte user file and the 2-byte one under ProgramData. thumbnails
    // takes thumbcache_96.db but not iconcache_96.db because of its name prefix. The Trash counts
    // its 7-byte item but not the item's empty info file.
    const struct {
        const char* id;
        std::uint64_t bytes, files;
    } expected[] = {
        {"temp_user", 150, 2}, {"temp_windows", 0, 0}, {"nvidia_cache", 3, 2}, {"crash_logs", 6, 1},
        {"thumbnails", 3, 1},  {"prefetch", 5, 1},     {"recycle_bin", 7, 1},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(item(items, row.id)["bytes"], row.bytes);
        EXPECT_EQ(item(items, row.id)["files"], row.files);
    }
}

TEST_F(CleanupCommands, RunTakesEachRequestedTargetOnceMatchingIdsExactly) {
    const struct {
        const char* why;
        std::vector<std::string> ids;
        std::uint64_t files;
    } cases[] = {
        {"no ids clean nothing", {}, 0},
        {"an id given twice cleans once", {"temp_user", "temp_user"}, 2},
        {"other case and unknown ids are ignored", {"TEMP_USER", "temp", "nothing"}, 0},
        {"a known id among unknown ones", {"nothing", "temp_user"}, 2},
    };
    // The two files are written again before every case, so each case starts with 15 bytes in two
    // files. A cleaning case reports both and keeps the TEMP folder itself; a case that cleans
    // nothing leaves both files.
    point_temp_here();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(temp() / "a.tmp", 10);
        write_file(temp() / "sub" / "b.tmp", 5);
        EXPECT_EQ(run(c.ids), report(c.files == 0 ? 0 : 15, c.files));
        EXPECT_EQ(count_files(temp()), c.files == 0 ? 2u : 0u);
        EXPECT_TRUE(fs::is_directory(temp()));
    }
}

// TEMP is never pointed at temp() here, so temp_user has an empty folder and the file survives.
TEST_F(CleanupCommands, RunWithAnUnsetTempDeletesNothing) {
    write_file(temp() / "a.tmp", 10);
    EXPECT_EQ(run({"temp_user"}), report(0, 0));
    EXPECT_EQ(count_files(temp()), 1u);
}

TEST_F(CleanupCommands, RunEmptiesTheRecycleBinAndAddsWhatItHeld) {
    if (!recycle_bin_is_scratch_) {
        GTEST_SKIP() << "the Recycle Bin here is the user's own";
    }
    trash_file("one.txt", 6);
    trash_file("two.txt", 10);
    // Index 9 is recycle_bin, the last row in table order.
    EXPECT_EQ(scan()[9]["bytes"], 16u);

    EXPECT_EQ(run({"recycle_bin"}), report(16, 2));
    EXPECT_EQ(count_files(trash()), 0u);
    EXPECT_EQ(scan()[9]["files"], 0u);
}

TEST_F(CleanupCommands, RunCleansTheTempFolderBeforeEmptyingTheRecycleBinWhateverTheOrderOfIds) {
    if (!recycle_bin_is_scratch_) {
        GTEST_SKIP() << "the Recycle Bin here is the user's own";
    }
    // TEMP lies inside the Trash: cleaned first, its files count one by one, then the bin counts one item.
    set_variable("TEMP", native(trash() / "files" / "temp"));
    write_file(trash() / "info" / "temp.trashinfo", 0);
    write_file(trash() / "files" / "temp" / "a.tmp", 10);
    write_file(trash() / "files" / "temp" / "b.tmp", 20);

    // 10 + 20 = 30 bytes from the two TEMP files, and 2 + 1 = 3 files, the one being the emptied
    // folder item left in the bin with no bytes.
    EXPECT_EQ(run({"recycle_bin", "temp_user"}), report(30, 3));
    EXPECT_EQ(count_files(trash() / "files"), 0u);
}

#ifndef _WIN32
// Wine answers that emptying succeeded even when it leaves items behind, so this is checked on Linux.
TEST_F(CleanupCommands, ARecycleBinThatCannotBeEmptiedAddsNothing) {
    trash_file("gone.txt", 6);
    write_file(trash() / "files" / "stuck" / "held.bin", 10);
    // With one file held undeletable, the run reports nothing freed even though gone.txt is
    // removed, so a partial emptying counts as no result.
    testing::UndeletableFile held;
    if (!held.make(trash() / "files" / "stuck" / "held.bin")) {
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    }
    EXPECT_EQ(run({"recycle_bin"}), report(0, 0));
    EXPECT_FALSE(fs::exists(trash() / "files" / "gone.txt"));
}

TEST_F(CleanupCommands, TheTrashCountsItsItemsAndTheSizesBelowThemWithoutFollowingLinks) {
    write_file(root_ / "outside" / "big.bin", 1000);
    trash_file("a.txt", 6);
    write_file(trash() / "files" / "folder" / "b.bin", 20);
    write_file(trash() / "files" / "folder" / "deeper" / "c.bin", 30);
    fs::create_directory_symlink(root_ / "outside", trash() / "files" / "link");

    // Sizes add up every file below each top-level item: 6 + 20 + 30 = 56. Items are counted at
    // the top only: a.txt, folder and link make 3. The link counts as an item, yet its 1000-byte
    // target is neither measured nor deleted.
    const RecycleBinStats stats = recycle_bin_stats();
    EXPECT_EQ(stats.bytes, 56u);
    EXPECT_EQ(stats.items, 3u);
    EXPECT_EQ(run({"recycle_bin"}), report(56, 3));
    EXPECT_TRUE(fs::is_empty(trash() / "files"));
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
    EXPECT_TRUE(fs::exists(root_ / "outside" / "big.bin"));
}
#endif

TEST(RecycleBinStats, AFailedQueryOrANegativeNumberCountsZero) {
    using platform::OsError;
    using platform::RecycleBinContents;
    // Negative counts from the query become zero rather than wrapping into huge unsigned numbers,
    // and a failed query also counts as zero.
    const struct {
        const char* why;
        platform::OsResult<RecycleBinContents> query;
        std::uint64_t bytes, items;
    } cases[] = {
        {"an answer", RecycleBinContents{100, 3}, 100, 3},
        {"a failed query", std::unexpected(OsError{"SHQueryRecycleBinW", 0x80004005}), 0, 0},
        {"negative numbers", RecycleBinContents{-5, -1}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const RecycleBinStats stats = stats_from(c.query);
        EXPECT_EQ(stats.bytes, c.bytes);
        EXPECT_EQ(stats.items, c.items);
    }
}

TEST_F(CleanupCommands, ThePageGetsTheReportAsJsonThroughTheBridge) {
    point_temp_here();
    write_file(temp() / "a.tmp", 12);
    Json args = Json::object();
    args["ids"] = Json::array({"temp_user"});
    // Goes through the command name and JSON arguments as the page sends them. The reply text must
    // match exactly, so compact form and key order are part of what the page receives.
    const auto reply = app::testing::call_bridge("run_cleanup", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, R"({"freed":12,"files":1})");
}

} // namespace
} // namespace velkora::cleanup
