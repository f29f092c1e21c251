#include "cleanup/cleanup_commands.hpp"
#include "cleanup/target_folder_walk.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <iostream>

#ifdef _WIN32
#include "platform/win32/standard_user_filter.hpp"
#include "platform/win32/windows.hpp"

#include <sddl.h>
#include <vector>
#else
#include "platform/posix/user_rights_posix.hpp"

#include <unistd.h>
#endif

namespace velkora::cleanup {
namespace {

using testing::count_files;
using testing::native;
using testing::ScratchMachineRoots;
using testing::write_file;
namespace fs = testing::fs;

std::string numbered_case(std::ptrdiff_t number) {
    std::string name = "case";
    name += std::to_string(number);
    return name;
}

// A path below a root written with backslashes, in this system's own form.
NativePath below(std::string_view text) {
    NativePath result(text.begin(), text.end());
    for (auto& c : result) {
        if (c == '\\') {
            c = platform::path_separator;
        }
    }
    return result;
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

TEST(FolderWalkRule, AUsersFolderIsWalkedOnlyWithTheUsersRightsAndAMachinesOnlyFromItsRoot) {
    const struct {
        FolderOwner owner;
        bool user_rights_available;
        FolderWalk walk;
    } cases[] = {
        {FolderOwner::user, true, FolderWalk::as_user},  // where a link leads, the user's rights still hold
        {FolderOwner::user, false, FolderWalk::skipped}, // the program's rights would reach what it points at
        {FolderOwner::machine, true, FolderWalk::from_machine_root}, // whatever is to be had
        {FolderOwner::machine, false, FolderWalk::from_machine_root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.owner == FolderOwner::user ? "user" : "machine") << " folder, "
                     << (c.user_rights_available ? "with" : "without") << " the user's rights");
        EXPECT_EQ(folder_walk_for(c.owner, c.user_rights_available), c.walk);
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

// A user's folder, plain or itself a link, with the user's rights to be had or not, walked for real;
// measuring and cleaning must agree on each.
TEST_F(TargetFolderWalk, AUsersFolderIsEnteredEvenThroughALinkWithTheUsersRightsAndNeverWithout) {
    const ScratchMachineRoots roots(root_ / "Windows", root_ / "data");
    const struct {
        bool is_link;
        bool rights_available;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.is_link ? "a link" : "plain") << ", rights "
                                          << (c.rights_available ? "to be had" : "not to be had"));
        CaseFolders folders;
        if (!folders.make(root_ / numbered_case(&c - cases))) {
            GTEST_SKIP() << "this system cannot make links to folders";
        }
        const fs::path walked = c.is_link ? folders.link : folders.plain;
        const std::uintmax_t files = c.is_link ? 3 : 2;
        const TargetFolder folder{native(walked), FolderOwner::user};
        const StandInRights rights(c.rights_available);
        const FolderWalk expected = c.rights_available ? FolderWalk::as_user : FolderWalk::skipped;

        Counters measured;
        EXPECT_EQ(measure_target_folder(folder, std::nullopt, measured, rights, roots), expected);
        EXPECT_EQ(measured.files, c.rights_available ? files : 0);
        Counters cleaned;
        EXPECT_EQ(clean_target_folder(folder, std::nullopt, cleaned, rights, roots), expected);
        EXPECT_EQ(cleaned.files, c.rights_available ? files : 0);
        EXPECT_EQ(count_files(walked), c.rights_available ? 0 : files);
        EXPECT_EQ(count_files(c.is_link ? folders.plain : folders.pointed_at), c.is_link ? 2u : 3u)
            << "the other folder";
        EXPECT_EQ(rights.runs(), c.rights_available ? 2 : 0);
    }
}

TEST_F(TargetFolderWalk, TakesOnNoRightsForAFolderOfAnUnsetVariable) {
    const ScratchMachineRoots roots(root_ / "Windows", root_ / "data");
    const StandInRights rights(true);
    Counters counters;
    const TargetFolder unset{NativePath(), FolderOwner::user};
    EXPECT_EQ(measure_target_folder(unset, std::nullopt, counters, rights, roots), FolderWalk::skipped);
    EXPECT_EQ(clean_target_folder(unset, std::nullopt, counters, rights, roots), FolderWalk::skipped);
    EXPECT_EQ(counters.files, 0u);
    EXPECT_EQ(rights.runs(), 0);
}

// A machine folder three components below its root, with a link in place of the root or of any one
// component, pointing at a copy of the rest of the path that holds files: the folder is found only when
// every step is a plain folder, and nothing behind a link is counted or deleted.
TEST_F(TargetFolderWalk, AMachineFolderWithALinkAnywhereOnItsPathFromTheRootIsSkipped) {
    const std::vector<std::string> components = {"Microsoft", "Windows", "WER"};
    const TargetFolder folder{below("Microsoft\\Windows\\WER"), FolderOwner::machine,
                              MachineRoot::program_data};
    // The folders from the root's (index 0) down to the target's (index 3) for one case; files in the last.
    const auto make_path = [&](const fs::path& root, std::size_t from) {
        fs::path at = root;
        for (std::size_t i = from; i < components.size(); ++i) {
            at /= components[i];
        }
        write_file(at / "report1.wer", 10);
        write_file(at / "sub" / "report2.wer", 10);
        return at;
    };
    for (int link_at = -1; link_at <= int(components.size()); ++link_at) {
        SCOPED_TRACE(link_at < 0 ? std::string("no link") : "a link at step " + std::to_string(link_at));
        const fs::path base = root_ / numbered_case(link_at + 1);
        const fs::path root = base / "data";
        const fs::path elsewhere = base / "elsewhere";
        const StandInRights rights(true);
        const ScratchMachineRoots roots(base / "Windows", root);
        if (link_at < 0) {
            make_path(root, 0);
        } else {
            fs::path at = root;
            for (int i = 0; i < link_at; ++i) {
                at /= components[std::size_t(i)];
            }
            fs::create_directories(at.parent_path());
            make_path(elsewhere, std::size_t(link_at));
            if (!testing::make_folder_link(at, elsewhere)) {
                GTEST_SKIP() << "this system cannot make links to folders";
            }
        }
        const std::uintmax_t files = link_at < 0 ? 2 : 0;
        const FolderWalk walk = link_at < 0 ? FolderWalk::from_machine_root : FolderWalk::skipped;
        Counters measured;
        EXPECT_EQ(measure_target_folder(folder, std::nullopt, measured, rights, roots), walk);
        EXPECT_EQ(measured.files, files);
        Counters cleaned;
        EXPECT_EQ(clean_target_folder(folder, std::nullopt, cleaned, rights, roots), walk);
        EXPECT_EQ(cleaned.files, files);
        if (link_at >= 0) {
            EXPECT_EQ(count_files(elsewhere), 2u) << "behind the link";
        }
        EXPECT_EQ(rights.runs(), 0) << "the machine's folders take on no user rights";
    }
}

#ifdef _WIN32
// Windows names ignore case, and the system's folders are not always written as the table writes them.
TEST_F(TargetFolderWalk, AMachineFolderIsFoundWhateverTheCaseOfItsComponentsOnDisk) {
    write_file(root_ / "Windows" / "softwaredistribution" / "DOWNLOAD" / "update.cab", 4);
    const ScratchMachineRoots roots(root_ / "Windows", root_ / "data");
    const TargetFolder folder{below("SoftwareDistribution\\Download"), FolderOwner::machine,
                              MachineRoot::windows};
    Counters counters;
    EXPECT_EQ(clean_target_folder(folder, std::nullopt, counters, StandInRights(true), roots),
              FolderWalk::from_machine_root);
    EXPECT_EQ(counters.files, 1u);
}
#endif

TEST_F(TargetFolderWalk, AMachineFolderIsSkippedWhenItsRootIsUnknownOrItIsMissing) {
    const StandInRights rights(true);
    const TargetFolder folder{below("Temp"), FolderOwner::machine, MachineRoot::windows};
    Counters counters;
    EXPECT_EQ(measure_target_folder(folder, std::nullopt, counters, rights, ScratchMachineRoots({}, {})),
              FolderWalk::skipped);
    fs::create_directories(root_ / "Windows");
    EXPECT_EQ(measure_target_folder(folder, std::nullopt, counters, rights,
                                    ScratchMachineRoots(root_ / "Windows", {})),
              FolderWalk::skipped);
    write_file(root_ / "Windows" / "Temp", 3); // a file, not a folder
    EXPECT_EQ(clean_target_folder(folder, std::nullopt, counters, rights,
                                  ScratchMachineRoots(root_ / "Windows", {})),
              FolderWalk::skipped);
    EXPECT_TRUE(fs::exists(root_ / "Windows" / "Temp"));
    EXPECT_EQ(counters.files, 0u);
}

// The commands, with links planted in place of a user's folder and of a machine's folder.
class CleanupCommandsWithLinks : public TargetFolderWalk {
  protected:
    fs::path temp() const { return root_ / "temp"; }
    fs::path local() const { return root_ / "local"; }
    fs::path data() const { return root_ / "data"; }
    ScratchMachineRoots roots() const { return ScratchMachineRoots(root_ / "Windows", data()); }

    // TEMP, LOCALAPPDATA\NVIDIA\DXCache and ProgramData\NVIDIA Corporation\NV_Cache are links to folders
    // of three files each; the Windows folder's Temp is a link to outside(); LOCALAPPDATA\D3DSCache is a
    // plain folder of two files. False without links.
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
        write_file(local() / "D3DSCache" / "a.cache", 1);
        write_file(local() / "D3DSCache" / "b.cache", 1);
        set_variable("TEMP", native(temp()));
        set_variable("LOCALAPPDATA", native(local()));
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

TEST_F(CleanupCommandsWithLinks, ScanAndCleanWalkTheUsersFoldersOnlyWithTheUsersRights) {
    if (!plant_links()) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    const std::vector<std::string> ids = {"temp_user", "temp_windows", "dx_shader", "nvidia_cache"};
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "with the user's rights" : "without the user's rights");
        const StandInRights rights(available);
        const Json items = scan_cleanup_with(rights, roots()).value();
        // The user's folders, links or not, are walked with the user's rights or not at all; the
        // machine's links never.
        const std::uint64_t user_files = available ? 3 : 0;
        EXPECT_EQ(scanned_files(items, "temp_user"), user_files);
        EXPECT_EQ(scanned_files(items, "temp_windows"), 0u);
        EXPECT_EQ(scanned_files(items, "dx_shader"), available ? 2u : 0u);
        EXPECT_EQ(scanned_files(items, "nvidia_cache"), user_files);

        const Json report = run_cleanup_with(ids, rights, roots()).value();
        EXPECT_EQ(report["files"], 2 * user_files + (available ? 2 : 0));
        EXPECT_EQ(count_files(root_ / "temp-target"), 3 - user_files);
        EXPECT_EQ(count_files(root_ / "dx-target"), 3 - user_files);
        EXPECT_EQ(count_files(local() / "D3DSCache"), available ? 0u : 2u);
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

// The groups of the token the thread acts with (its own, else the process's), as text, each with its
// attributes.
std::vector<std::pair<std::wstring, DWORD>> acting_groups() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<DWORD_PTR> buffer(size / sizeof(DWORD_PTR) + 1);
    std::vector<std::pair<std::wstring, DWORD>> groups;
    if (GetTokenInformation(token, TokenGroups, buffer.data(), DWORD(buffer.size() * sizeof(DWORD_PTR)),
                            &size)) {
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < list->GroupCount; ++i) {
            wchar_t* text = nullptr;
            if (ConvertSidToStringSidW(list->Groups[i].Sid, &text)) {
                groups.emplace_back(text, list->Groups[i].Attributes);
                LocalFree(text);
            }
        }
    }
    CloseHandle(token);
    return groups;
}

bool is_administrator_equivalent(const std::wstring& text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) {
        return false;
    }
    const bool equivalent = platform::win32::is_administrator_equivalent(sid);
    LocalFree(sid);
    return equivalent;
}

TEST(AdministratorGroups, AreThoseUacFiltersOutOfAStandardUsersToken) {
    const struct {
        const wchar_t* sid;
        bool filtered;
    } cases[] = {
        {L"S-1-5-32-544", true},          // Administrators
        {L"S-1-5-32-551", true},          // Backup Operators
        {L"S-1-5-32-547", true},          // Power Users
        {L"S-1-5-32-556", true},          // Network Configuration Operators
        {L"S-1-5-32-548", true},          // Account Operators
        {L"S-1-5-32-549", true},          // Server Operators
        {L"S-1-5-32-550", true},          // Print Operators
        {L"S-1-5-32-569", true},          // Cryptographic Operators
        {L"S-1-5-114", true},             // local account and member of Administrators
        {L"S-1-5-21-1-2-3-512", true},    // Domain Admins
        {L"S-1-5-21-1-2-3-519", true},    // Enterprise Admins
        {L"S-1-5-21-1-2-3-518", true},    // Schema Admins
        {L"S-1-5-32-545", false},         // Users
        {L"S-1-5-32-555", false},         // Remote Desktop Users
        {L"S-1-5-113", false},            // local account
        {L"S-1-5-11", false},             // Authenticated Users
        {L"S-1-1-0", false},              // Everyone
        {L"S-1-5-21-1-2-3-513", false},   // Domain Users
        {L"S-1-5-21-1-2-3-500", false},   // the Administrator account itself: a user, not a group
        {L"S-1-5-21-1-2-3-4-512", false}, // not a domain's shape
        {L"S-1-16-12288", false},         // high integrity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.sid, c.sid + wcslen(c.sid)));
        EXPECT_EQ(is_administrator_equivalent(c.sid), c.filtered);
    }
}

// Wine keeps every privilege whatever a restricted token asks, so the choice is shown on its own.
TEST(StandardUserPrivileges, AreTheFiveAStandardUsersTokenKeepsAndNoOther) {
    const struct {
        const wchar_t* name;
        bool kept;
    } cases[] = {
        {L"SeChangeNotifyPrivilege", true},
        {L"SeShutdownPrivilege", true},
        {L"SeUndockPrivilege", true},
        {L"SeIncreaseWorkingSetPrivilege", true},
        {L"SeTimeZonePrivilege", true},
        {L"SeBackupPrivilege", false},
        {L"SeRestorePrivilege", false},
        {L"SeTakeOwnershipPrivilege", false},
        {L"SeDebugPrivilege", false},
        {L"SeImpersonatePrivilege", false},
        {L"SeCreateSymbolicLinkPrivilege", false},
        {L"SeLoadDriverPrivilege", false},
        {L"sechangenotifyprivilege", false}, // names are compared exactly, as the system gives them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(platform::win32::standard_user_keeps_privilege(c.name), c.kept);
    }
}

TEST(SystemUserRights, RunTheWorkOnThisThreadWithEveryAdministratorGroupForDenyingOnlyAndRevertAfterwards) {
    ASSERT_FALSE(thread_is_impersonating());
    const bool administrator_before = token_counts_as_administrator();
    bool ran = false, impersonating = false, administrator = true;
    std::vector<std::pair<std::wstring, DWORD>> groups;
    const bool had = platform::SystemUserRights().run_as_user([&] {
        ran = true;
        impersonating = thread_is_impersonating();
        administrator = token_counts_as_administrator();
        groups = acting_groups();
    });
    ASSERT_TRUE(had) << "no token with the user's own rights could be made";
    EXPECT_TRUE(ran);
    EXPECT_TRUE(impersonating);
    EXPECT_FALSE(administrator);
    int filtered = 0;
    for (const auto& [sid, attributes] : groups) {
        if (is_administrator_equivalent(sid)) {
            ++filtered;
            EXPECT_NE(attributes & SE_GROUP_USE_FOR_DENY_ONLY, 0u) << std::string(sid.begin(), sid.end());
        }
    }
    EXPECT_GT(filtered, 0) << "the program's token holds the Administrators group";
    EXPECT_FALSE(thread_is_impersonating()) << "still impersonating after the work";
    EXPECT_EQ(token_counts_as_administrator(), administrator_before);
}
#else
TEST(SystemUserRights, AreTheProgramsOwnUnlessItHoldsRightsItsUserDoesNot) {
    const struct {
        const char* why;
        uid_t real, effective;
        bool for_another_user;
        bool own;
    } cases[] = {
        {"a user's program", 1000, 1000, false, true},
        {"a user's program, whatever sudo's variables say", 1000, 1000, true, true},
        {"root started by root", 0, 0, false, true},
        {"root started by sudo or pkexec for a user", 0, 0, true, false},
        {"set-user-ID root", 1000, 0, false, false},
        {"set-user-ID to another user", 1000, 1001, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(platform::posix::own_rights_are_the_users(c.real, c.effective, c.for_another_user), c.own);
    }
    bool ran = false;
    const bool had = platform::SystemUserRights().run_as_user([&] { ran = true; });
    EXPECT_EQ(ran, had);
}
#endif

// The commands with this system's own user rights: the user's link is entered exactly when this system has
// the user's own rights to give (Wine and Windows: a restricted token; Linux: its own), the machine's never.
TEST_F(CleanupCommandsWithLinks, TheSystemsUserRightsEnterAUsersLinkExactlyWhenTheyCanBeHad) {
    if (!plant_links()) {
        GTEST_SKIP() << "this system cannot make links to folders";
    }
    const platform::SystemUserRights rights;
    const bool available = rights.run_as_user([] {});
    std::cout << "[ note ] this system " << (available ? "has" : "has no")
              << " rights of the user's own to give\n";
    const std::uint64_t user_files = available ? 3 : 0;
    EXPECT_EQ(scanned_files(scan_cleanup_with(rights, roots()).value(), "temp_user"), user_files);
    EXPECT_EQ(scanned_files(scan_cleanup_with(rights, roots()).value(), "temp_windows"), 0u);
    const Json report =
        run_cleanup_with({"temp_user", "temp_windows", "nvidia_cache"}, rights, roots()).value();
    EXPECT_EQ(report["files"], 2 * user_files);
    EXPECT_EQ(count_files(root_ / "temp-target"), 3 - user_files);
    EXPECT_EQ(count_files(root_ / "nv-target"), 3u);
    EXPECT_EQ(count_files(outside()), 1u);
}

} // namespace
} // namespace velkora::cleanup
