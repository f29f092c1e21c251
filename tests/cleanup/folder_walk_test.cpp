#include "cleanup/folder_walk.hpp"
#include "scratch.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velkora::cleanup {
namespace {

using testing::count_files;
using testing::native;
using testing::write_file;
using testing::fs::path;
namespace fs = testing::fs;

// stem + number, built without operator+ on a literal (GCC 12 warns falsely about that at -O3).
std::string numbered(std::string stem, int number, std::string_view suffix = "") {
    stem += std::to_string(number);
    stem += suffix;
    return stem;
}

constexpr Prefix no_prefix = std::nullopt;
constexpr Prefix thumbcache = "thumbcache_";

Counters usage(const path& folder, Prefix prefix = no_prefix) {
    Counters counters;
    dir_usage(native(folder), prefix, counters);
    return counters;
}

Counters clean(const path& folder, Prefix prefix = no_prefix) {
    Counters counters;
    clean_dir(native(folder), prefix, counters);
    return counters;
}

#define EXPECT_COUNTERS(counters, expected_bytes, expected_files)                                            \
    do {                                                                                                     \
        const Counters c_ = (counters);                                                                      \
        EXPECT_EQ(c_.bytes, std::uint64_t(expected_bytes));                                                  \
        EXPECT_EQ(c_.files, std::uint64_t(expected_files));                                                  \
    } while (false)

class FolderWalk : public testing::ScratchTest {
  protected:
    path target() const { return root_ / "target"; }
    path outside() const { return root_ / "outside"; }

    // A folder beside the target whose files no walk of the target may touch.
    void make_outside(int files) {
        for (int i = 0; i < files; ++i) {
            write_file(outside() / numbered("keep", i, ".txt"), 7);
        }
    }
};

TEST_F(FolderWalk, MeasuresEveryFileBelowTheFolderByItsLogicalLength) {
    write_file(target() / "a.txt", 10);
    write_file(target() / "sub" / "b.txt", 20);
    write_file(target() / "sub" / "deeper" / "empty.txt", 0);
    fs::create_directories(target() / "empty-folder");
    // Sparse where the file system allows: its length counts, not the little it takes on disk.
    write_file(target() / "sparse.bin", 0);
    fs::resize_file(target() / "sparse.bin", 10 << 20);

    EXPECT_COUNTERS(usage(target()), 10 + 20 + (10 << 20), 4);
}

TEST_F(FolderWalk, CountsAndDeletesNothingWhereThereIsNoFolder) {
    write_file(root_ / "a-file", 5);
    const struct {
        const char* why;
        platform::NativePath folder;
    } cases[] = {
        {"an empty path stands for no folder", {}},
        {"a folder that does not exist", native(root_ / "missing")},
        {"a file rather than a folder", native(root_ / "a-file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Counters counters;
        dir_usage(c.folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 0, 0);
        clean_dir(c.folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 0, 0);
    }
    EXPECT_TRUE(fs::exists(root_ / "a-file"));
}

TEST_F(FolderWalk, CleaningDeletesTheFilesRemovesEmptiedSubfoldersAndKeepsTheFolderItself) {
    write_file(target() / "a.txt", 10);
    write_file(target() / "sub" / "b.txt", 20);
    write_file(target() / "sub" / "deeper" / "c.txt", 30);
    fs::create_directories(target() / "empty" / "emptier");

    EXPECT_COUNTERS(clean(target()), 60, 3);
    EXPECT_TRUE(fs::is_directory(target()));
    EXPECT_TRUE(fs::is_empty(target()));
    EXPECT_COUNTERS(usage(target()), 0, 0);
}

TEST_F(FolderWalk, CleaningKeepsTheTargetFolderWhenItWasEmptyAlready) {
    fs::create_directories(target());
    EXPECT_COUNTERS(clean(target()), 0, 0);
    EXPECT_TRUE(fs::is_directory(target()));
}

TEST_F(FolderWalk, LinksToFoldersAreNeitherFollowedNorCountedNorRemoved) {
    make_outside(3);
    write_file(target() / "real.txt", 5);
    fs::create_directories(target() / "holder");
    if (!testing::make_folder_link(target() / "link", outside()) ||
        !testing::make_folder_link(target() / "holder" / "link", outside())) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }

    EXPECT_COUNTERS(usage(target()), 5, 1);
    EXPECT_COUNTERS(clean(target()), 5, 1);
    EXPECT_EQ(count_files(outside()), 3u);
    // The links are still there, so is the folder that holds one.
    EXPECT_TRUE(fs::is_symlink(target() / "link") || fs::exists(target() / "link"));
    EXPECT_TRUE(fs::exists(target() / "holder"));
    EXPECT_FALSE(fs::exists(target() / "real.txt"));
}

TEST_F(FolderWalk, APlainFolderIsWalkedWhateverSeparatorsItsPathEndsWith) {
    const auto separator = platform::NativePath(1, platform::path_separator);
    for (const platform::NativePath& end : {platform::NativePath(), separator, separator + separator}) {
        SCOPED_TRACE(::testing::Message() << end.size() << " separators at the end");
        write_file(target() / "a.txt", 3);
        write_file(target() / "sub" / "b.txt", 4);
        EXPECT_COUNTERS(usage(target()), 7, 2);
        Counters counters;
        dir_usage(native(target()) + end, no_prefix, counters);
        EXPECT_COUNTERS(counters, 7, 2);
        clean_dir(native(target()) + end, no_prefix, counters);
        EXPECT_COUNTERS(counters, 14, 4);
        EXPECT_TRUE(fs::is_empty(target()));
    }
}

// However the path is written: a separator at its end would make the system resolve the link.
TEST_F(FolderWalk, TheFolderHandedToTheWalkIsNotEnteredWhenItIsALinkUnlessTheWalkFollowsIt) {
    const auto separator = platform::NativePath(1, platform::path_separator);
    const struct {
        const char* why;
        platform::NativePath end;
    } cases[] = {
        {"the link's own path", {}},
        {"with a separator at the end", separator},
        {"with two separators at the end", separator + separator},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const path base = root_ / numbered("case", number++);
        const path pointed_at = base / "outside";
        for (const char* name : {"a.txt", "b.txt", "c.txt", "sub/deeper.txt"}) {
            write_file(pointed_at / name, 7);
        }
        if (!testing::make_folder_link(base / "link", pointed_at)) {
            GTEST_SKIP() << "this system cannot make links to folders";
        }
        const platform::NativePath folder = native(base / "link") + c.end;
        Counters counters;
        dir_usage(folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 0, 0);
        clean_dir(folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 0, 0);
        EXPECT_EQ(count_files(pointed_at), 4u);

        dir_usage_following_link(folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 28, 4);
        clean_dir_following_link(folder, no_prefix, counters);
        EXPECT_COUNTERS(counters, 56, 8);
        EXPECT_EQ(count_files(pointed_at), 0u);
        EXPECT_TRUE(fs::is_directory(pointed_at))
            << "the folder the link points at is kept, as any walked folder";
    }
}

TEST_F(FolderWalk, LinksToFilesAreNeitherFollowedNorCountedNorRemoved) {
    make_outside(1);
    write_file(target() / "real.txt", 5);
    if (!testing::make_file_link(target() / "link.txt", outside() / "keep0.txt")) {
        GTEST_SKIP() << "this system shows no links to files (Wine shows a Unix link as the file itself)";
    }

    EXPECT_COUNTERS(usage(target()), 5, 1);
    EXPECT_COUNTERS(clean(target()), 5, 1);
    EXPECT_TRUE(fs::exists(outside() / "keep0.txt"));
    EXPECT_TRUE(fs::is_symlink(target() / "link.txt"));
}

// Under Wine a Unix link to a file looks like the file in every listing, and opening it follows it: only
// the name its handle shows gives it away. Deleting it through that handle would delete what it points at,
// and measuring it would count what lies outside.
TEST_F(FolderWalk, CleaningNeverDeletesWhatALinkToAFilePointsAt) {
    make_outside(1);
    write_file(target() / "real.txt", 5);
    write_file(target() / "sub" / "other.txt", 6);
    if (!testing::make_plain_looking_file_link(target() / "link.txt", outside() / "keep0.txt") ||
        !testing::make_plain_looking_file_link(target() / "sub" / "link.txt", outside() / "keep0.txt")) {
        GTEST_SKIP() << "this system cannot make links to files";
    }
    EXPECT_COUNTERS(usage(target()), 11, 2); // not what the links point at
    EXPECT_COUNTERS(clean(target()), 11, 2);
    EXPECT_TRUE(fs::exists(outside() / "keep0.txt"));
    EXPECT_FALSE(fs::exists(target() / "real.txt"));
    EXPECT_FALSE(fs::exists(target() / "sub" / "other.txt"));
}

// Everything below an open folder goes through its handle or descriptor: once the folder has moved, a new
// folder at its old path is not what its entries are read from or deleted in.
TEST_F(FolderWalk, AnOpenFolderWorksOnItsOwnEntriesAfterItMoved) {
    write_file(target() / "a.txt", 3);
    write_file(target() / "sub" / "b.txt", 4);
    auto folder = platform::Folder::open(native(target()), platform::FolderHold::shared);
    ASSERT_TRUE(folder.has_value());
    fs::rename(target(), root_ / "moved");
    write_file(target() / "a.txt", 30); // a decoy where the folder was
    write_file(target() / "sub" / "b.txt", 40);

    auto listing = folder->list();
    ASSERT_TRUE(listing.has_value());
    std::uint64_t listed_bytes = 0;
    while (auto entry = listing->next()) {
        auto info = folder->entry_info(*entry);
        ASSERT_TRUE(info.has_value());
        if (info->type == platform::EntryType::file) {
            listed_bytes += info->size;
            EXPECT_TRUE(folder->delete_file(*entry, platform::OtherNames::keep).has_value());
        } else {
            auto sub = folder->open_subfolder(*entry);
            ASSERT_TRUE(sub.has_value());
            auto inner = sub->list();
            ASSERT_TRUE(inner.has_value());
            while (auto file = inner->next()) {
                auto file_info = sub->entry_info(*file);
                ASSERT_TRUE(file_info.has_value());
                listed_bytes += file_info->size;
                EXPECT_TRUE(sub->delete_file(*file, platform::OtherNames::keep).has_value());
            }
            sub = std::unexpected(platform::OsError{});
            EXPECT_TRUE(folder->remove_subfolder(*entry).has_value() || testing::under_wine());
        }
    }
    EXPECT_EQ(listed_bytes, 7u);
    if (testing::under_wine()) {
        // Wine's server deletes a file by the path it recorded when it was opened, stale once the folder
        // moved: nothing is deleted there (Windows deletes the file the handle holds).
        std::cout << "[ note ] Wine deleted nothing in the moved folder\n";
    } else {
        EXPECT_TRUE(fs::is_empty(root_ / "moved"));
    }
    EXPECT_EQ(count_files(target()), 2u) << "the decoy is untouched";
}

// The moment between a listing and the open that follows it, held still: the entries are listed, then a
// subfolder and a file are swapped for links to what lies outside, then the walk's next steps run. Under
// Wine the open follows the link and the handle's attributes do not show it; its name does.
TEST_F(FolderWalk, AnEntrySwappedForALinkAfterItWasListedIsNeitherEnteredNorDeletedThrough) {
    make_outside(2);
    write_file(target() / "sub" / "inner.txt", 1);
    write_file(target() / "file.txt", 1);
    auto folder = platform::Folder::open(native(target()), platform::FolderHold::pinned);
    ASSERT_TRUE(folder.has_value());
    auto listing = folder->list();
    ASSERT_TRUE(listing.has_value());
    std::vector<platform::NativePath> names;
    std::vector<platform::FolderEntry> entries;
    while (auto entry = listing->next()) {
        names.emplace_back(entry->name);
        entries.push_back(*entry);
    }
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = names[i]; // the listing's own buffer is gone once it moved on
    }
    fs::rename(target() / "sub", root_ / "parked-sub");
    fs::rename(target() / "file.txt", root_ / "parked-file.txt");
    if (!testing::make_folder_link(target() / "sub", outside()) ||
        !testing::make_plain_looking_file_link(target() / "file.txt", outside() / "keep0.txt")) {
        GTEST_SKIP() << "this system cannot make links to folders and files";
    }
    for (const auto& entry : entries) {
        const bool is_sub = fs::path(entry.name) == "sub";
        SCOPED_TRACE(is_sub ? "the subfolder" : "the file");
        if (is_sub) {
            auto sub = folder->open_subfolder(entry);
            ASSERT_FALSE(sub.has_value()) << "entered the link";
            EXPECT_EQ(sub.error().code, platform::reparse_point_encountered);
        } else {
            (void)folder->delete_file(
                entry, platform::OtherNames::keep); // Linux removes the link itself; Windows refuses it
        }
    }
    EXPECT_EQ(count_files(outside()), 2u);
    EXPECT_TRUE(fs::exists(outside() / "keep0.txt"));
}

// Deleting one name of a file that has others frees nothing: such a file is kept and counted by neither
// walk, whether its other name lies outside the target or beside it.
TEST_F(FolderWalk, AFileWithOtherNamesIsNeitherCountedNorDeleted) {
    write_file(outside() / "data.bin", 50);
    write_file(target() / "own.txt", 5);
    write_file(target() / "sub" / "twin-a.bin", 30);
    std::error_code error;
    fs::create_hard_link(outside() / "data.bin", target() / "sub" / "linked.bin", error);
    if (!error) {
        fs::create_hard_link(target() / "sub" / "twin-a.bin", target() / "sub" / "twin-b.bin", error);
    }
    if (error) {
        GTEST_SKIP() << "this file system makes no hard links: " << error.message();
    }

    EXPECT_COUNTERS(usage(target()), 5, 1);
    EXPECT_COUNTERS(clean(target()), 5, 1);
    EXPECT_FALSE(fs::exists(target() / "own.txt"));
    for (const char* name : {"linked.bin", "twin-a.bin", "twin-b.bin"}) {
        EXPECT_TRUE(fs::exists(target() / "sub" / name)) << name;
    }
    EXPECT_EQ(fs::file_size(outside() / "data.bin"), 50u);
    EXPECT_COUNTERS(usage(target()), 0, 0); // what stayed, as the scan after the clean sees it
}

// A chain of folders deeper than the walks go, a 1-byte file in each and an empty folder beside the first
// one past the bound: both walks count the same files, down to the deepest level, and leave what lies
// below it as it is.
TEST_F(FolderWalk, FoldersBelowTheDeepestLevelAreLeftAsTheyAreAndCountedByNeither) {
    constexpr std::size_t below = 3;
    path folder = target();
    path first_past;
    for (std::size_t level = 0; level <= deepest_level + below; ++level) {
        if (level > 0) {
            folder /= "d";
        }
        if (level == deepest_level + 1) {
            first_past = folder;
            fs::create_directories(folder.parent_path() / "empty");
        }
        write_file(folder / "level.bin", 1);
    }
    const std::uint64_t within = deepest_level + 1; // the target folder's own file and one per level

    EXPECT_COUNTERS(usage(target()), within, within);
    EXPECT_COUNTERS(clean(target()), within, within);
    EXPECT_EQ(count_files(target()), below) << "the files below the deepest level stay";
    EXPECT_TRUE(fs::exists(first_past / "level.bin"));
    EXPECT_TRUE(fs::is_directory(first_past.parent_path() / "empty")) << "an empty folder past it stays too";
    EXPECT_FALSE(fs::exists(target() / "level.bin"));
    EXPECT_FALSE(fs::exists(first_past.parent_path() / "level.bin"));
    EXPECT_COUNTERS(usage(target()), 0, 0);
}

TEST_F(FolderWalk, APrefixTakesOnlyTheMatchingFilesDirectlyInTheFolder) {
    const path folder = target();
    write_file(folder / "thumbcache_256.db", 3);
    write_file(folder / "thumbcache_idx.db", 4);
    write_file(folder / "iconcache_32.db", 5);
    write_file(folder / "Thumbcache_1024.db", 6);
    write_file(folder / "sub" / "thumbcache_9.db", 7);
    fs::create_directories(folder / "thumbcache_empty");

    EXPECT_COUNTERS(usage(folder, thumbcache), 7, 2);
    EXPECT_COUNTERS(clean(folder, thumbcache), 7, 2);
    EXPECT_FALSE(fs::exists(folder / "thumbcache_256.db"));
    EXPECT_FALSE(fs::exists(folder / "thumbcache_idx.db"));
    EXPECT_TRUE(fs::exists(folder / "iconcache_32.db"));
    EXPECT_TRUE(fs::exists(folder / "Thumbcache_1024.db"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "thumbcache_9.db"));
    EXPECT_TRUE(fs::exists(folder / "thumbcache_empty"));
}

TEST_F(FolderWalk, ReadOnlyFilesAreDeletedAndCounted) {
    write_file(target() / "sub" / "read-only.txt", 9);
    fs::permissions(target() / "sub" / "read-only.txt", fs::perms::owner_read | fs::perms::group_read);

    const Counters cleaned = clean(target());
#ifdef _WIN32
    if (fs::exists(target() / "sub" / "read-only.txt")) {
        // Wine has no delete disposition that ignores the attribute: the file stays and is not counted.
        EXPECT_COUNTERS(cleaned, 0, 0);
        std::cout << "[ note ] this system cannot delete read-only files; they were kept and not counted\n";
        fs::permissions(target() / "sub" / "read-only.txt", fs::perms::owner_write, fs::perm_options::add);
        return;
    }
#endif
    EXPECT_COUNTERS(cleaned, 9, 1);
    EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(FolderWalk, AFileThatCannotBeDeletedStaysWithTheFoldersThatHoldIt) {
    write_file(target() / "held" / "deeper" / "locked.bin", 100);
    write_file(target() / "held" / "other.txt", 1);
    write_file(target() / "free" / "x.txt", 2);
    write_file(target() / "top.txt", 3);
    testing::UndeletableFile locked;
    if (!locked.make(target() / "held" / "deeper" / "locked.bin")) {
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    }

    EXPECT_COUNTERS(clean(target()), 6, 3);
    EXPECT_TRUE(fs::exists(target() / "held" / "deeper" / "locked.bin"));
    EXPECT_FALSE(fs::exists(target() / "held" / "other.txt"));
    EXPECT_FALSE(fs::exists(target() / "free"));
    EXPECT_FALSE(fs::exists(target() / "top.txt"));
    locked.release();
    EXPECT_COUNTERS(usage(target()), 100, 1);
}

TEST_F(FolderWalk, TreesBeyondThePathLengthLimitAreMeasuredAndCleaned) {
    fs::create_directories(target());
#ifdef _WIN32
    const int depth = testing::make_deep_tree(target(), 20, 20, 11); // about 420 characters, past 260
#else
    const int depth = testing::make_deep_tree(target(), 30, 200, 11); // about 6,000 bytes, past 4,096
#endif
    ASSERT_GT(depth, 0);
    ASSERT_LE(std::size_t(depth), deepest_level);
    EXPECT_COUNTERS(usage(target()), 11, 1);
    EXPECT_COUNTERS(clean(target()), 11, 1);
    EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(FolderWalk, ANameThatIsNotValidUnicodeCountsWithoutAPrefixAndNeverWithOne) {
    fs::create_directories(target());
#ifdef _WIN32
    std::wstring name = L"thumbcache_";
    name += wchar_t(0xD800);
    const path file = target() / name;
#else
    const path file = target() / "thumbcache_\xff";
#endif
    write_file(file, 4);
    if (!fs::exists(file)) {
        GTEST_SKIP() << "this file system does not keep such names";
    }
    EXPECT_COUNTERS(usage(target(), thumbcache), 0, 0);
    EXPECT_COUNTERS(usage(target()), 4, 1);
}

#ifdef _WIN32
TEST_F(FolderWalk, AFileHeldOpenWithoutSharingStillCountsWithItsFullLength) {
    write_file(target() / "busy.bin", 1234);
    HANDLE held =
        CreateFileW((target() / "busy.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_COUNTERS(usage(target()), 1234, 1);
    EXPECT_COUNTERS(clean(target()), 0, 0);
    CloseHandle(held);
    EXPECT_TRUE(fs::exists(target() / "busy.bin"));
}
#endif

// Swaps `folder` for `link` and back, over and over, until `stop`, counting the swaps. On Windows the
// folder is parked aside, which fails while the walk holds it: that is the protection at work. Elsewhere
// one atomic exchange each way, so the folder's name always names either the folder or the link.
std::thread swap_with_link_until(const std::atomic<bool>& stop, const path& folder, const path& link,
                                 const path& parked, std::atomic<long>& swaps) {
    return std::thread([&stop, folder, link, parked, &swaps] {
        while (!stop) {
#ifdef _WIN32
            std::error_code error;
            fs::rename(folder, parked, error);
            if (error) {
                continue;
            }
            fs::rename(link, folder, error);
            std::this_thread::yield();
            fs::rename(folder, link, error);
            fs::rename(parked, folder, error);
            ++swaps;
#else
            if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::yield();
            ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            ++swaps;
#endif
        }
    });
}

// Another program swaps a subfolder of the target for a link to a folder outside it, over and over,
// while the target is cleaned. Whatever moment the swap hits, nothing outside may be deleted.
TEST_F(FolderWalk, ASubfolderSwappedForALinkWhileCleaningNeverLeadsTheDeletionOutside) {
    constexpr int tries = 300;
    constexpr int outside_files = 20;
    make_outside(outside_files);
    const path sub = target() / "sub";
    const path link = root_ / "link";
    const path parked = root_ / "parked";
    if (!testing::make_movable_folder_link(link, outside())) {
        GTEST_SKIP() << "this system cannot make a folder link that renaming moves as a link";
    }
    std::atomic<long> swaps{0};
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Files beside the subfolder, so time passes between listing the subfolder and entering it.
        for (int i = 0; i < 100; ++i) {
            write_file(target() / numbered("t", i), 1);
        }
        for (int i = 0; i < 30; ++i) {
            write_file(sub / numbered("f", i), 1);
            write_file(sub / "inner" / numbered("g", i), 1);
        }
        std::atomic<bool> stop{false};
        std::thread swapper = swap_with_link_until(stop, sub, link, parked, swaps);
        Counters counters;
        clean_dir(native(target()), no_prefix, counters);
        stop = true;
        swapper.join();

        ASSERT_EQ(count_files(outside()), std::uintmax_t(outside_files))
            << "after " << attempt + 1 << " tries";
        ASSERT_TRUE(fs::is_symlink(link) || fs::exists(link)) << "the link was removed";
        std::error_code error;
        fs::remove_all(sub, error);
        fs::remove_all(parked, error);
    }
    std::cout << "[ race ] " << tries << " tries, the subfolder swapped for a link " << swaps
              << " times while cleaning; nothing outside deleted\n";
    RecordProperty("tries", tries);
}

// The same for the folder handed to the walk: another program swaps it for a link to a folder outside,
// over and over, while it is cleaned; the walk must never go in through the link.
TEST_F(FolderWalk, AFolderSwappedForALinkWhileCleaningItNeverLeadsTheDeletionOutside) {
    constexpr int tries = 200;
    constexpr int outside_files = 20;
    make_outside(outside_files);
    const path link = root_ / "link";
    const path parked = root_ / "parked";
    if (!testing::make_movable_folder_link(link, outside())) {
        GTEST_SKIP() << "this system cannot make a folder link that renaming moves as a link";
    }
    std::atomic<long> swaps{0};
    for (int attempt = 0; attempt < tries; ++attempt) {
        for (int i = 0; i < 30; ++i) {
            write_file(target() / numbered("t", i), 1);
            write_file(target() / "inner" / numbered("g", i), 1);
        }
        std::atomic<bool> stop{false};
        std::thread swapper = swap_with_link_until(stop, target(), link, parked, swaps);
        Counters counters;
        clean_dir(native(target()), no_prefix, counters);
        stop = true;
        swapper.join();

        ASSERT_EQ(count_files(outside()), std::uintmax_t(outside_files))
            << "after " << attempt + 1 << " tries";
        ASSERT_TRUE(fs::is_symlink(link) || fs::exists(link)) << "the link was removed";
        std::error_code error;
        fs::remove_all(target(), error);
        fs::remove_all(parked, error);
    }
    std::cout << "[ race ] " << tries << " tries, the folder swapped for a link " << swaps
              << " times while cleaning it; nothing outside deleted\n";
}

} // namespace
} // namespace velkora::cleanup
