// A child's temporary folder goes by the same handle-relative steps as the cleanup's walk: never through
// a link, read-only files included. Folders that earlier runs left are removed at the next start, only
// those of ours and not in use; and a program without Administrators' rights makes one of the user's own.
#include "../cleanup/scratch.hpp"
#include "helpers/test_support.hpp"
#include "helpers/unix_removal.hpp"
#include "platform/child_environment.hpp"
#include "platform/remove_tree.hpp"
#include "platform/system_folders.hpp"

#ifdef _WIN32
#include "platform/win32/admin_only.hpp"
#include "platform/win32/child_environment_folders.hpp"
#include "platform/win32/windows.hpp"
#endif

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkora::platform {
namespace {

namespace fs = std::filesystem;
using cleanup::testing::count_files;
using cleanup::testing::make_file_link;
using cleanup::testing::make_folder_link;
using cleanup::testing::make_plain_looking_file_link;
using cleanup::testing::under_wine;
using cleanup::testing::write_file;

void make_read_only(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// What a child could leave: a read-only file deep down, links to a file and to a folder outside.
struct LeftBehind {
    std::vector<fs::path> links;
};

LeftBehind fill(const fs::path& folder, const fs::path& outside) {
    write_file(outside / "kept.txt", 4);
    write_file(outside / "inside" / "kept.txt", 4);
    write_file(folder / "plain.txt", 3);
    write_file(folder / "sub" / "deeper" / "read-only.txt", 5);
    make_read_only(folder / "sub" / "deeper" / "read-only.txt");
    LeftBehind left;
    for (const auto& [link, made] :
         {std::pair{folder / "to-folder", make_folder_link(folder / "to-folder", outside / "inside")},
          std::pair{folder / "sub" / "to-file",
                    make_file_link(folder / "sub" / "to-file", outside / "kept.txt")},
          std::pair{folder / "plain-looking",
                    make_plain_looking_file_link(folder / "plain-looking", outside / "kept.txt")}}) {
        if (made) {
            left.links.push_back(link);
        }
    }
    return left;
}

// Gone, or on Windows left holding its links only: there no link is removed, since under Wine every
// way of deleting one deletes what it points at.
void expect_removed_but_links(const fs::path& folder, const LeftBehind& left, const fs::path& outside) {
    EXPECT_EQ(count_files(outside), 2u) << "something behind a link went";
    EXPECT_TRUE(fs::exists(outside / "inside" / "kept.txt"));
#ifdef _WIN32
    EXPECT_FALSE(fs::exists(folder / "plain.txt"));
    EXPECT_FALSE(fs::exists(folder / "sub" / "deeper")) << "the read-only file stopped its folder's removal";
    EXPECT_EQ(fs::exists(folder), !left.links.empty());
#else
    (void)left;
    EXPECT_FALSE(fs::exists(folder)) << "left behind";
#endif
}

TEST(RemoveTree, RemovesReadOnlyFilesAndLinksAsThemselvesNeverWhatTheyPointAt) {
    testing::TempFolder scratch;
    const fs::path folder = scratch.path() / "tree";
    const fs::path outside = scratch.path() / "outside";
    const LeftBehind left = fill(folder, outside);
#ifndef _WIN32
    ASSERT_EQ(left.links.size(), 3u);
#endif
    EXPECT_EQ(remove_tree(folder), left.links.empty() || fs::path::preferred_separator == '/');
    expect_removed_but_links(folder, left, outside);
    testing::remove_with_unix_tools(folder);
}

TEST(RemoveTree, DoesNotEnterAFolderThatIsALinkItself) {
    testing::TempFolder scratch;
    write_file(scratch.path() / "outside" / "kept.txt", 4);
    if (!make_folder_link(scratch.path() / "link", scratch.path() / "outside")) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    EXPECT_FALSE(remove_tree(scratch.path() / "link"));
    EXPECT_TRUE(fs::exists(scratch.path() / "outside" / "kept.txt"));
    testing::remove_with_unix_tools(scratch.path() / "link");
}

#ifdef _WIN32
// The child's own folder, as ~ChildEnvironment removes it.
TEST(ChildTemporaryFolder, GoesWithItsReadOnlyFilesAndNothingBehindItsLinks) {
    testing::TempFolder scratch;
    const fs::path outside = scratch.path() / "outside";
    fs::path folder;
    LeftBehind left;
    {
        auto environment = child_environment();
        ASSERT_TRUE(environment) << environment.error().message();
        folder = environment->temporary_folder();
        left = fill(folder, outside);
    }
    expect_removed_but_links(folder, left, outside);
    if (fs::exists(folder)) {
        testing::remove_with_unix_tools(folder); // Wine's links go on the Unix side only
    }
}

// Unelevated, Administrators cannot be named as the owner; the folder is then the user's own. Wine runs
// every program as an administrator and keeps no descriptor, so the choice is checked on its own, and
// that the system takes the user's descriptor for a new folder.
TEST(ChildTemporaryFolder, IsTheUsersOwnWhenThisProgramCannotNameAdministratorsAsOwner) {
    EXPECT_EQ(win32::temporary_folder_sddl(true, L"S-1-5-21-1-2-3-1001"), win32::admin_only_folder_sddl);
    EXPECT_EQ(win32::temporary_folder_sddl(false, L"S-1-5-21-1-2-3-1001"),
              L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");

    const auto user = win32::running_user_sid();
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->starts_with(L"S-1-")) << *user;
    const std::wstring sddl = win32::temporary_folder_sddl(false, *user);
    auto descriptor = win32::descriptor_from_sddl(sddl.c_str());
    ASSERT_TRUE(descriptor) << descriptor.error().message();
    testing::TempFolder scratch;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    EXPECT_TRUE(CreateDirectoryW((scratch.path() / "users-own").c_str(), &attributes)) << GetLastError();
    // Wine's token holds Administrators, as an elevated one does.
    if (under_wine()) {
        EXPECT_TRUE(win32::can_own_as_administrators());
    }
}

TEST(ChildTemporaryFolder, TheNameOfOneIsVelkoraAndSixteenLowerCaseHexDigits) {
    const struct {
        const wchar_t* name;
        bool ours;
    } cases[] = {
        {L"velkora-0123456789abcdef", true},   {L"velkora-ffffffffffffffff", true},
        {L"velkora-0123456789ABCDEF", false}, // never made in upper case
        {L"velkora-0123456789abcde", false},  // 15 digits
        {L"velkora-0123456789abcdef0", false}, {L"velkora-0123456789abcdeg", false},
        {L"Velkora-0123456789abcdef", false},  {L"velkora-0123456789abcdef.removing", false},
        {L"xvelkora-0123456789abcde", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(::testing::Message() << fs::path(row.name).string());
        EXPECT_EQ(win32::is_child_temporary_folder_name(row.name), row.ours);
    }
}

OsResult<void> make_admin_only_folder(const fs::path& folder) {
    auto descriptor = win32::descriptor_from_sddl(win32::admin_only_folder_sddl);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes)) {
        return os_failure("CreateDirectoryW", GetLastError());
    }
    return {};
}

bool accept_any(HANDLE) {
    return true;
}

// In a Temp folder of the test's own. Wine reads back no folder as admin-only, so the sweep is handed a
// check that accepts every folder; that the real check refuses Wine's is shown too.
TEST(LeftTemporaryFolders, OnlyFoldersOfOursThatNobodyHoldsAreRemoved) {
    testing::TempFolder temp;
    const fs::path left = temp.path() / "velkora-0123456789abcdef";
    ASSERT_TRUE(make_admin_only_folder(left));
    write_file(left / "setup" / "read-only.dat", 3);
    make_read_only(left / "setup" / "read-only.dat");
    const fs::path other_name = temp.path() / "velkora-FEDCBA9876543210";
    ASSERT_TRUE(make_admin_only_folder(other_name));
    write_file(temp.path() / "velkora-0123456789abcdee", 1); // a file under the name
    const fs::path outside = temp.path() / "outside";
    write_file(outside / "kept.txt", 2);
    const bool linked = make_folder_link(temp.path() / "velkora-00000000000000ff", outside);

    EXPECT_EQ(win32::remove_left_temporary_folders(temp.path(), win32::held_folder_is_admin_only),
              under_wine() ? 0u : 1u);
    if (under_wine()) {
        EXPECT_TRUE(fs::exists(left)) << "Wine's folders are not admin-only";
        EXPECT_EQ(win32::remove_left_temporary_folders(temp.path(), accept_any), 1u);
    }
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other_name));
    EXPECT_TRUE(fs::exists(temp.path() / "velkora-0123456789abcdee"));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
    if (linked) {
        EXPECT_TRUE(fs::exists(temp.path() / "velkora-00000000000000ff"));
    }
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names.size(), linked ? 4u : 3u) << "a folder renamed for its removal stayed";
    testing::remove_with_unix_tools(temp.path() / "velkora-00000000000000ff");
}

// A child's folder is held against deletion while its environment lives: the sweep leaves it. Wine does
// not enforce that hold on folders, so only Windows shows it.
TEST(LeftTemporaryFolders, TheFolderOfALiveChildStays) {
    if (under_wine()) {
        GTEST_SKIP() << "Wine lets a folder held without delete sharing be opened for deletion";
    }
    auto environment = child_environment();
    ASSERT_TRUE(environment);
    const fs::path folder = environment->temporary_folder();
    win32::remove_left_temporary_folders(folder.parent_path(), accept_any);
    EXPECT_TRUE(fs::exists(folder));
}

// What start-up calls: the Windows folder's Temp, with the real check.
TEST(LeftTemporaryFolders, StartUpRemovesAKeptFolderWhereItsRightsReadBackAsAdministratorsOwn) {
    fs::path kept;
    {
        auto environment = child_environment();
        ASSERT_TRUE(environment);
        kept = environment->temporary_folder();
        environment->keep_temporary_folder();
        write_file(kept / "nsis" / "plugin.dll", 3);
    }
    ASSERT_TRUE(fs::exists(kept));
    remove_left_temporary_folders();
    EXPECT_EQ(fs::exists(kept), under_wine()) << "Wine reads back no folder as admin-only";
    if (fs::exists(kept)) {
        EXPECT_TRUE(remove_tree(kept));
    }
}
#endif

} // namespace
} // namespace velkora::platform
