#include "cleanup/cleanup_commands.hpp"
#include "cleanup/target_folder_walk.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <iostream>

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <unistd.h>
#endif

namespace velkora::cleanup {
namespace {

using testing::count_files;
using testing::native;
using testing::write_file;
namespace fs = testing::fs;

std::string numbered_case(std::ptrdiff_t number) {
    std::string name = "case";
    name += std::to_string(number);
    return name;
}

// The user's own rights as a test decides: to be had or not, counting the work run with them.
class StandInRights final : public platform::UserRights {
  public:
    explicit StandInRights(bool available) : available_(available) {}

    bool run_as_user(const std::function<void()>& work) const override {
        if (!available_) {
            return false;
        }
        ++runs_;
        work();
        return true;
    }

    int runs() const { return runs_; }

  private:
    bool available_;
    mutable int runs_ = 0;
};

TEST(FolderLinkRule, OnlyAUsersFolderWalkedWithTheUsersOwnRightsIsEnteredThroughALink) {
    const struct {
        FolderOwner owner;
        bool with_user_rights;
        bool enters;
    } cases[] = {
        {FolderOwner::user, true, true},     // where a link leads, the user's rights still hold
        {FolderOwner::user, false, false},   // the program's rights would reach what the link points at
        {FolderOwner::machine, true, false}, // walked with the program's rights whatever is to be had
        {FolderOwner::machine, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.owner == FolderOwner::user ? "user" : "machine") << " folder, "
                     << (c.with_user_rights ? "with" : "without") << " the user's rights");
        EXPECT_EQ(enters_folder_link(c.owner, c.with_user_rights), c.enters);
    }
}

class TargetFolderWalk : public testing::ScratchTest {
  protected:
    fs::path outside() const { return root_ / "outside"; }
};

// Folders of their own for one case: a plain folder with two files, and a link to a folder with three.
struct CaseFolders {
    fs::path plain, pointed_at, link;

    // False when this system cannot make links to folders.
    bool make(const fs::path& base) {
        plain = base / "plain";
        pointed_at = base / "outside";
        link = base / "link";
        write_file(plain / "a.tmp", 1);
        write_file(plain / "sub" / "b.tmp", 1);
        for (const char* name : {"keep1.dll", "keep2.dll", "deeper/keep3.dll"}) {
            write_file(pointed_at / name, 10);
        }
        return testing::make_folder_link(link, pointed_at);
    }
};

// Every combination of whose folder it is, whether it is itself a link and whether the user's own rights
// can be had, walked for real; measuring and cleaning must agree on each.
TEST_F(TargetFolderWalk, EntersAFolderThatIsALinkOnlyWithTheUsersRightsAndNeverAMachineFolder) {
    const struct {
        FolderOwner owner;
        bool is_link;
        bool rights_available;
        bool enters;
        bool as_user;
    } cases[] = {
        {FolderOwner::user, false, true, true, true},     {FolderOwner::user, false, false, true, false},
        {FolderOwner::user, true, true, true, true},    // a TEMP moved elsewhere through a junction
        {FolderOwner::user, true, false, false, false}, // a planted link, and nothing to protect against it
        {FolderOwner::machine, false, true, true, false}, {FolderOwner::machine, false, false, true, false},
        {FolderOwner::machine, true, true, false, false}, {FolderOwner::machine, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.owner == FolderOwner::user ? "user" : "machine")
                                          << " folder, " << (c.is_link ? "a link" : "plain") << ", rights "
                                          << (c.rights_available ? "to be had" : "not to be had"));
        CaseFolders folders;
        if (!folders.make(root_ / numbered_case(&c - cases))) {
            GTEST_SKIP() << "this system cannot make links to folders";
        }
        const fs::path walked = c.is_link ? folders.link : folders.plain;
        const std::uintmax_t files = c.is_link ? 3 : 2;
        const TargetFolder folder{native(walked), c.owner};
        const StandInRights rights(c.rights_available);

        Counters measured;
        measure_target_folder(folder, std::nullopt, measured, rights);
        EXPECT_EQ(measured.files, c.enters ? files : 0);
        Counters cleaned;
        clean_target_folder(folder, std::nullopt, cleaned, rights);
        EXPECT_EQ(cleaned.files, c.enters ? files : 0);
        EXPECT_EQ(count_files(walked), c.enters ? 0 : files);
        EXPECT_EQ(count_files(c.is_link ? folders.plain : folders.pointed_at), c.is_link ? 2u : 3u)
            << "the other folder";
        EXPECT_EQ(rights.runs(), c.as_user ? 2 : 0);
    }
}

TEST_F(TargetFolderWalk, TakesOnNoRightsForAFolderOfAnUnsetVariable) {
    const StandInRights rights(true);
    Counters counters;
    measure_target_folder({NativePath(), FolderOwner::user}, std::nullopt, counters, rights);
    clean_target_folder({NativePath(), FolderOwner::user}, std::nullopt, counters, rights);
    EXPECT_EQ(counters.files, 0u);
    EXPECT_EQ(rights.runs(), 0);
}

// The commands, with a link planted in place of a user's folder and of a machine's folder.
class CleanupCommandsWithLinks : public TargetFolderWalk {
  protected:
    fs::path temp() const { return root_ / "temp"; }
    fs::path local() const { return root_ / "local"; }
    fs::path data() const { return root_ / "data"; }

    // TEMP, LOCALAPPDATA\NVIDIA\DXCache and PROGRAMDATA\NVIDIA Corporation\NV_Cache are links to folders
    // of three files each; SystemRoot\Temp is a link to outside(). False without links.
    bool plant_links() {
        write_file(outside() / "system.dll", 10);
        const fs::path nvidia_data = data() / "NVIDIA Corporation";
        fs::create_directories(local() / "NVIDIA");
        fs::create_directories(nvidia_data);
        fs::create_directories(root_ / "Windows");
        for (const char* name : {"temp-target", "dx-target", "nv-target"}) {
            for (const char* file : {"1.bin", "2.bin", "3.bin"}) {
                write_file(root_ / name / file, 1);
            }
        }
        set_variable("TEMP", native(temp()));
        set_variable("LOCALAPPDATA", native(local()));
        set_variable("PROGRAMDATA", native(data()));
        return testing::make_folder_link(temp(), root_ / "temp-target") &&
               testing::make_folder_link(local() / "NVIDIA" / "DXCache", root_ / "dx-target") &&
               testing::make_folder_link(nvidia_data / "NV_Cache", root_ / "nv-target") &&
               testing::make_folder_link(root_ / "Windows" / "Temp", outside());
    }

    static std::uint64_t scanned_files(const Json& items, std::string_view id) {
        for (const Json& item : items) {
            if (item["id"] == id) {
                return item["files"].get<std::uint64_t>();
            }
        }
        return ~std::uint64_t{0};
    }
};

TEST_F(CleanupCommandsWithLinks, ScanAndCleanGoThroughAUsersLinkOnlyWithTheUsersRights) {
    if (!plant_links()) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    const std::vector<std::string> ids = {"temp_user", "temp_windows", "nvidia_cache"};
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "with the user's rights" : "without the user's rights");
        const StandInRights rights(available);
        const Json items = scan_cleanup_with(rights).value();
        // The user's two links are entered with the user's rights, the machine's never.
        const std::uint64_t user_files = available ? 3 : 0;
        EXPECT_EQ(scanned_files(items, "temp_user"), user_files);
        EXPECT_EQ(scanned_files(items, "temp_windows"), 0u);
        EXPECT_EQ(scanned_files(items, "nvidia_cache"), user_files);

        const Json report = run_cleanup_with(ids, rights).value();
        EXPECT_EQ(report["files"], 2 * user_files);
        EXPECT_EQ(count_files(root_ / "temp-target"), 3 - user_files);
        EXPECT_EQ(count_files(root_ / "dx-target"), 3 - user_files);
        EXPECT_EQ(count_files(root_ / "nv-target"), 3u);
        EXPECT_EQ(count_files(outside()), 1u);
    }
}

// This system's own user rights, with nothing stood in.
#ifdef _WIN32
bool thread_is_impersonating() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        return false;
    }
    CloseHandle(token);
    return true;
}

bool token_counts_as_administrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

TEST(SystemUserRights, RunTheWorkOnThisThreadWithoutTheAdministratorsGroupAndRevertAfterwards) {
    ASSERT_FALSE(thread_is_impersonating());
    const bool administrator_before = token_counts_as_administrator();
    bool ran = false, impersonating = false, administrator = true;
    const bool had = platform::SystemUserRights().run_as_user([&] {
        ran = true;
        impersonating = thread_is_impersonating();
        administrator = token_counts_as_administrator();
    });
    ASSERT_TRUE(had) << "no token with the user's own rights could be made";
    EXPECT_TRUE(ran);
    EXPECT_TRUE(impersonating);
    EXPECT_FALSE(administrator);
    EXPECT_FALSE(thread_is_impersonating()) << "still impersonating after the work";
    EXPECT_EQ(token_counts_as_administrator(), administrator_before);
}
#else
TEST(SystemUserRights, AreTheProgramsOwnUnlessItRunsAsRoot) {
    bool ran = false;
    const bool had = platform::SystemUserRights().run_as_user([&] { ran = true; });
    EXPECT_EQ(had, ::geteuid() != 0);
    EXPECT_EQ(ran, had);
}
#endif

// The commands as the page calls them: the user's link is entered exactly when this system has the
// user's own rights to give (Wine and Windows: a restricted token; Linux: not as root), the machine's never.
TEST_F(CleanupCommandsWithLinks, ThePagesCommandsEnterAUsersLinkExactlyWhenThisSystemHasTheUsersRights) {
    if (!plant_links()) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    const bool available = platform::SystemUserRights().run_as_user([] {});
    std::cout << "[ note ] this system " << (available ? "has" : "has no")
              << " rights of the user's own to give\n";
    const std::uint64_t user_files = available ? 3 : 0;
    EXPECT_EQ(scanned_files(scan_cleanup().value(), "temp_user"), user_files);
    EXPECT_EQ(scanned_files(scan_cleanup().value(), "temp_windows"), 0u);
    const Json report = run_cleanup({"temp_user", "temp_windows", "nvidia_cache"}).value();
    EXPECT_EQ(report["files"], 2 * user_files);
    EXPECT_EQ(count_files(root_ / "temp-target"), 3 - user_files);
    EXPECT_EQ(count_files(root_ / "nv-target"), 3u);
    EXPECT_EQ(count_files(outside()), 1u);
}

} // namespace
} // namespace velkora::cleanup
