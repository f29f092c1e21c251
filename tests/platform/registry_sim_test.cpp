// What only the simulated registry does: its file, its first-run contents and its test hooks.

#include "base/utf.hpp"
#include "helpers/file_faults.hpp"
#include "platform/registry.hpp"
#include "platform/registry_testing.hpp"
#include "registry_test_util.hpp"
#include "scratch_registry.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace velkora::platform {
namespace {

using testing::Bytes;
using testing::open_or_fail;
using testing::utf16le;

// A key that the first-run seed fills. Tests read its ProductName and CurrentBuildNumber to tell
// seeded contents from a file loaded as it stands.
constexpr std::u16string_view current_version = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Returns a string value as UTF-8, or nullopt when either the key or the value is missing, so a
// test can check absence and contents in one comparison.
std::optional<std::string> text_value(RegRoot root, std::u16string_view path, std::u16string_view name) {
    auto key = reg_open(root, path, reg_access::read);
    if (!key) {
        return std::nullopt;
    }
    auto value = reg_query(*key, name);
    if (!value) {
        return std::nullopt;
    }
    auto text = utf16le_from_bytes(value->bytes);
    // Trailing NULs are dropped, because a stored terminator would make the comparison with plain
    // text such as "10" fail.
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return utf16_to_utf8_lossy(text);
}

// Every test gets its own registry folder. reload selects that same folder again, and the tests
// use it to see what the file holds after earlier calls.
class SimulatedRegistry : public ::testing::Test {
  protected:
    testing::ScratchRegistry scratch;

    void reload() { testing::use_registry_folder(scratch.folder()); }
};

TEST_F(SimulatedRegistry, ChangesSurviveAReload) {
    // The name holds an unpaired surrogate, so keeping it across the file needs more than
    // well-formed UTF-16.
    const std::u16string unpaired = u"lone\xD800surrogate";
    {
        auto key = open_or_fail(RegRoot::CurrentUser, scratch.path(u"Kept"));
        ASSERT_TRUE(reg_set(key, u"odd", reg_type::dword, {1, 2, 3}));
        ASSERT_TRUE(reg_set(key, unpaired, 99, {0xFF}));
        ASSERT_TRUE(reg_set(key, u"", reg_type::sz, utf16le(u"Ágape")));
    }
    reload();
    // The reopen spells the key "kept", yet enumeration still returns "Kept", so the stored name
    // keeps the case it was written in.
    auto key = reg_open(RegRoot::CurrentUser, scratch.path(u"kept"), reg_access::read);
    ASSERT_TRUE(key);
    EXPECT_EQ(reg_query(*key, u"odd").value(), (RegValue{reg_type::dword, {1, 2, 3}}));
    EXPECT_EQ(reg_query(*key, unpaired).value(), (RegValue{99, {0xFF}}));
    EXPECT_EQ(reg_query(*key, u"").value(), (RegValue{reg_type::sz, utf16le(u"Ágape")}));
    EXPECT_EQ(reg_enum_key(open_or_fail(RegRoot::CurrentUser, scratch.path()), 0).value(), u"Kept");
}

// A fresh folder starts from seeded contents: version strings, a mouse setting, each listed
// service with a DWORD Start value, and a Run entry. The test makes no change of its own, so the
// file exists only because the seed was written out.
TEST_F(SimulatedRegistry, FirstRunSeedsATypicalPcAndWritesIt) {
    EXPECT_EQ(text_value(RegRoot::LocalMachine, current_version, u"ProductName"), "Windows 10 Pro");
    EXPECT_EQ(text_value(RegRoot::LocalMachine, current_version, u"CurrentBuildNumber"), "22631");
    EXPECT_EQ(text_value(RegRoot::CurrentUser, u"Control Panel\\Mouse", u"MouseThreshold2"), "10");
    for (const auto* service : {u"DiagTrack", u"dmwappushservice", u"SysMain", u"WSearch", u"XblAuthManager",
                                u"XblGameSave", u"XboxNetApiSvc", u"Spooler"}) {
        SCOPED_TRACE(utf16_to_utf8_lossy(service));
        auto key =
            reg_open(RegRoot::LocalMachine,
                     u"SYSTEM\\CurrentControlSet\\Services\\" + std::u16string(service), reg_access::read);
        ASSERT_TRUE(key);
        EXPECT_EQ(reg_query(*key, u"Start")->type, reg_type::dword);
    }
    EXPECT_TRUE(
        text_value(RegRoot::CurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Steam"));
    EXPECT_TRUE(std::filesystem::exists(testing::registry_file()));
}

// Deleting a seeded value writes the file. After the reload the value is still gone, because an
// existing file is loaded as it is rather than seeded again.
TEST_F(SimulatedRegistry, AnExistingFileIsNotSeededAgain) {
    auto key = open_or_fail(RegRoot::LocalMachine, current_version);
    ASSERT_TRUE(reg_delete_value(key, u"ProductName"));
    reload();
    EXPECT_EQ(text_value(RegRoot::LocalMachine, current_version, u"ProductName"), std::nullopt);
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    // Truncating first means shorter contents never leave a tail of the old file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The files beside registry.json, by name, with their bytes; the machine lock's file, which every change
// takes, left out.
std::map<std::string, std::string> files_beside(const std::filesystem::path& file) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path() != file && entry.path().filename() != "machine.lock") {
            files[entry.path().filename().string()] = file_bytes(entry.path());
        }
    }
    return files;
}

// A read that fails says nothing of what the file holds: seeding a typical PC over it would lose every
// value at the first change. Every call fails instead, and nothing is written, until the file reads again.
TEST_F(SimulatedRegistry, AFileThatCannotBeReadFailsEveryCallAndIsNeitherSeededOverNorKeptAside) {
    // Writes w so that the file exists with known contents. whole keeps those bytes to prove the
    // failing loads leave them untouched.
    ASSERT_TRUE(reg_set(open_or_fail(RegRoot::CurrentUser, scratch.path()), u"w", reg_type::binary, {7}));
    const auto file = testing::registry_file();
    const std::string whole = file_bytes(file);
    // Each injected errno must surface as its own code: EIO as read_fault and EACCES as
    // access_denied.
    for (const auto& [error, code] : std::vector<std::pair<int, std::uint32_t>>{
             {EIO, win_error::read_fault}, {EACCES, win_error::access_denied}}) {
        SCOPED_TRACE(code);
        // The reload comes before the fault is injected, so the next call must read the file and
        // meets the failure.
        reload();
        {
            velkora::testing::FailingReads failing(file, error);
            const auto opened = reg_open(RegRoot::LocalMachine, current_version, reg_access::read);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().code, code);
            // A create under the current user fails too, even though it touches a different hive
            // from the failed open.
            const auto created =
                reg_create(RegRoot::CurrentUser, scratch.path(u"New"), reg_access::all_access);
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error().code, code);
        }
        // With the fault gone, the file still has its old bytes, and neither a kept-aside copy nor
        // a temporary file was left.
        EXPECT_EQ(file_bytes(file), whole);
        EXPECT_TRUE(files_beside(file).empty());
        // The next call loads the file successfully, with nothing lingering from the failed
        // attempts, and w still holds 7.
        auto key = reg_open(RegRoot::CurrentUser, scratch.path(), reg_access::read);
        ASSERT_TRUE(key) << "read again once the file reads";
        EXPECT_EQ(reg_query(*key, u"w").value(), (RegValue{reg_type::binary, {7}}));
    }
}

// Once loaded, a change looks at the file again for another copy's changes: when that look fails, writing
// the values held here could lose them, so the change fails and the file stays as it was.
TEST_F(SimulatedRegistry, AChangeFailsWhenTheFileCannotBeReadAgain) {
    // The key is opened and w written while reads still work, so the file is already loaded before
    // the fault.
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    ASSERT_TRUE(reg_set(key, u"w", reg_type::binary, {7}));
    const auto file = testing::registry_file();
    const std::string whole = file_bytes(file);
    {
        velkora::testing::FailingReads failing(file, EIO);
        // Even a set through an already open handle rereads the file first. With that read
        // failing, the set reports read_fault, and both the file and the value held here stay at
        // 7.
        const auto changed = reg_set(key, u"w", reg_type::binary, {8});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().code, win_error::read_fault);
    }
    EXPECT_EQ(file_bytes(file), whole);
    EXPECT_EQ(reg_query(key, u"w").value(), (RegValue{reg_type::binary, {7}}));
}

// A whole file that is not one of ours counts as a first run, so the first change would write the seed over
// it and lose every value it holds: it is kept beside, byte for byte, never over an earlier one.
TEST_F(SimulatedRegistry, AFileThatIsNotOursCountsAsAFirstRunAndIsKeptAsideAtTheNextChange) {
    // A real write first, so whole_elsewhere holds a full document of ours. Its HKEY_LOCAL_MACHINE
    // text confirms this, and the last case uses it as what another program wrote back meanwhile.
    ASSERT_TRUE(reg_set(open_or_fail(RegRoot::CurrentUser, scratch.path()), u"w", reg_type::binary, {1}));
    const auto file = testing::registry_file();
    const std::string whole_elsewhere = file_bytes(file);
    ASSERT_NE(whole_elsewhere.find("HKEY_LOCAL_MACHINE"), std::string::npos);
    struct Case {
        const char* what;
        std::string at_load;
        std::optional<std::string> by_the_change; // what another program put there meanwhile
    };
    // Each case is loaded as a first run, so the seeded ProductName reads. What must be kept aside
    // is whatever the file holds at the change: at_load, or in the last case the whole document
    // written after loading.
    const std::vector<Case> cases{
        {"torn", "{\"HKEY_CURRENT_USER\": [", std::nullopt},
        {"not a document of ours", "{\"HKEY_CURRENT_USER\": {}}", std::nullopt},
        {"torn again, perhaps within the same second", "{\"HKEY_LOCAL_MACHINE\": [", std::nullopt},
        {"torn at the load, whole by the change", "{", whole_elsewhere},
    };
    // Contents are compared as sets because kept file names carry a time and cannot be predicted.
    std::set<std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(file, c.at_load);
        reload();
        EXPECT_EQ(text_value(RegRoot::LocalMachine, current_version, u"ProductName"), "Windows 10 Pro");
        // Loading a file that is not ours writes nothing. Only a change replaces it.
        EXPECT_EQ(file_bytes(file), c.at_load) << "reading changes nothing";
        if (c.by_the_change) {
            write_bytes(file, *c.by_the_change);
        }
        // This change writes the seeded registry plus v and moves the file that was there aside.
        ASSERT_TRUE(reg_set(open_or_fail(RegRoot::CurrentUser, scratch.path()), u"v", reg_type::binary, {1}));
        kept.insert(c.by_the_change.value_or(c.at_load));
        // The file is ours again, so this reload reads it instead of seeding, and v is found.
        reload();
        EXPECT_TRUE(text_value(RegRoot::CurrentUser, scratch.path(), u"v"));
    }
    std::set<std::string> found;
    // Each kept file is named registry.json.unreadable- plus a UTC stamp, with an optional -N for
    // names that would clash within one second. Their contents must be exactly kept, so no copy
    // was overwritten.
    for (const auto& [name, bytes] : files_beside(file)) {
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(registry\.json\.unreadable-\d{8}T\d{6}Z(-\d+)?)")))
            << name;
        found.insert(bytes);
    }
    EXPECT_EQ(found, kept);

    // A missing file is a first run: the seed is written, nothing is kept.
    std::filesystem::remove(file);
    reload();
    ASSERT_TRUE(reg_set(open_or_fail(RegRoot::CurrentUser, scratch.path()), u"v", reg_type::binary, {2}));
    EXPECT_EQ(files_beside(file).size(), kept.size());
}

// A write is on disk only once the folder holding the rename is: a folder sync that fails fails the write
// (and the value stays as it was), unless the file system cannot sync folders at all.
TEST_F(SimulatedRegistry, AWriteWhoseFolderSyncFailsFailsUnlessTheFileSystemCannotSyncFolders) {
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {0}));
    // EIO on the folder sync fails the set and leaves n at 0. EINVAL counts as a file system that
    // cannot sync folders, so the set succeeds and n becomes 1.
    for (const auto& [error, fails] : std::vector<std::pair<int, bool>>{{EIO, true}, {EINVAL, false}}) {
        SCOPED_TRACE(error);
        {
            velkora::testing::FailingFolderSyncs failing(testing::registry_file().parent_path(), error);
            EXPECT_EQ(!reg_set(key, u"n", reg_type::binary, {1}), fails);
        }
        // The expected byte is !fails: 0 after a failed set, 1 after a successful one.
        EXPECT_EQ(reg_query(key, u"n").value(),
                  (RegValue{reg_type::binary, {static_cast<std::uint8_t>(!fails)}}));
        // n is reset to 0 so that the next case starts from the same value.
        ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {0}));
    }
}

// The new file is written whole before the one that is not ours moves: a write that fails (here past a
// file-size limit, as on a full disk) leaves that file under its name and nothing kept aside.
TEST_F(SimulatedRegistry, AFileThatIsNotOursStaysUnderItsNameWhenTheNewOneCannotBeWritten) {
    const auto file = testing::registry_file();
    const std::string not_ours = "{\"HKEY_CURRENT_USER\": [";
    write_bytes(file, not_ours);
    reload();
    // The torn file made this load seed. Opening the seeded key writes nothing, so the set below
    // is the first write.
    auto key = reg_open(RegRoot::CurrentUser, u"Control Panel\\Mouse", reg_access::all_access);
    ASSERT_TRUE(key) << "seeded: opening it writes nothing";
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the process. Ignoring it makes the
    // write fail with an error instead. The 4096-byte limit makes writing the seeded registry
    // fail.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto written = reg_set(*key, u"v", reg_type::binary, {1});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(file_bytes(file), not_ours);
    EXPECT_TRUE(files_beside(file).empty());
}

// Five sets each rewrite the file. Afterwards nothing but registry.json remains beside it
// (files_beside skips machine.lock).
TEST_F(SimulatedRegistry, TheFileIsRewrittenWithoutLeavingTemporaryFiles) {
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    for (std::uint8_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {i}));
    }
    EXPECT_TRUE(std::filesystem::exists(testing::registry_file()));
    EXPECT_TRUE(files_beside(testing::registry_file()).empty());
}

// A write killed between creating its temporary file and renaming it leaves that file behind, held by
// nobody any more.
TEST_F(SimulatedRegistry, TheNextWriteRemovesTheTemporaryFilesOfKilledWritesAndNothingElse) {
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {1}));
    const auto folder = testing::registry_file().parent_path();
    // Removed names are registry.json., then 1 to 16 lowercase hexadecimal digits, then .tmp.
    // registry.json.1.tmp goes too, so the digits are not matched against running processes.
    const std::vector<std::string> leftovers{
        "registry.json.0f1e2d3c4b5a6978.tmp", // a random name, as every write makes
        "registry.json.ffffffffffffffff.tmp", // the longest such name
        "registry.json.1.tmp",                // whatever runs as process 1: nobody holds it
    };
    // Each kept file holds its own name, so any rewrite or removal shows up in the check below.
    const std::vector<std::string> kept{
        "registry.json.0F1E2D3C4B5A6978.tmp",  // not the digits we write
        "registry.json.0f1e2d3c4b5a69780.tmp", // more digits than we write
        "registry.json.x.tmp",                 // not hexadecimal digits
        "registry.json..tmp",                  // no digits
        "registry.json.1.tmp.old",             // another ending
        "registry.json.bak",
    };
    for (const auto& name : leftovers) {
        std::ofstream(folder / name) << "{";
    }
    for (const auto& name : kept) {
        std::ofstream(folder / name) << name;
    }
    // A directory and a symbolic link whose names fit the pattern must survive. The link points at
    // registry.json.bak, whose unchanged bytes show that the link was not followed.
    std::filesystem::create_directory(folder / "registry.json.99999998.tmp");
    std::filesystem::create_symlink(folder / "registry.json.bak", folder / "registry.json.99999997.tmp");

    ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {2}));

    for (const auto& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(file_bytes(folder / name), name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "registry.json.99999998.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "registry.json.99999997.tmp"));
}

// Another program writing the same file at this moment holds its temporary file under a lock of its own
// open file: a write here neither removes nor writes that file, whatever its name.
TEST_F(SimulatedRegistry, AWriteNeverTakesTheTemporaryFileOfAWriterThatIsStillWriting) {
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {1}));
    const auto folder = testing::registry_file().parent_path();
    for (const std::string name : {"registry.json.0f1e2d3c4b5a6978.tmp", "registry.json.1.tmp"}) {
        SCOPED_TRACE(name);
        write_bytes(folder / name, "theirs");
        // A write lock with l_start and l_len zero covers the whole file. F_OFD_SETLK belongs to
        // this open file description, so it conflicts with the registry's own locks even within
        // the same process, unlike a lock held per process.
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

        // The set must skip the locked file, both as a leftover and as a name it might write. The
        // file is closed and removed after each case.
        ASSERT_TRUE(reg_set(key, u"n", reg_type::binary, {2}));
        EXPECT_EQ(file_bytes(folder / name), "theirs");
        ::close(fd);
        std::filesystem::remove(folder / name);
    }
}

TEST_F(SimulatedRegistry, TheUsersStateFolderHoldsTheRegistry) {
    // getenv's text is copied, because the setenv calls below may invalidate the pointer.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_STATE_HOME", scratch.folder().c_str(), 1);
    testing::use_user_registry_folder();
    // An absolute XDG_STATE_HOME gives <it>/velkora/registry.json.
    EXPECT_EQ(testing::registry_file(),
              std::filesystem::path(scratch.folder()) / "velkora" / "registry.json");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_NE(testing::registry_file().string().find("/.local/state/velkora/registry.json"),
              std::string::npos)
        << "a relative XDG_STATE_HOME is ignored";
    previous ? ::setenv("XDG_STATE_HOME", previous->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

TEST_F(SimulatedRegistry, ADeniedKeyCannotBeOpenedOrCreated) {
    ASSERT_TRUE(reg_create(RegRoot::CurrentUser, scratch.path(u"Locked"), reg_access::read));
    // deny_access takes the path in lower case and still matches Locked. Opening it, creating it
    // again and creating a key below it are all refused.
    testing::deny_access(RegRoot::CurrentUser, scratch.path(u"locked"));
    EXPECT_EQ(reg_open(RegRoot::CurrentUser, scratch.path(u"Locked"), reg_access::read).error().code,
              win_error::access_denied);
    EXPECT_EQ(reg_create(RegRoot::CurrentUser, scratch.path(u"Locked"), reg_access::all_access).error().code,
              win_error::access_denied);
    EXPECT_EQ(
        reg_create(RegRoot::CurrentUser, scratch.path(u"Locked\\Below"), reg_access::all_access).error().code,
        win_error::access_denied);
    EXPECT_TRUE(reg_open(RegRoot::CurrentUser, scratch.path(), reg_access::read)) << "its parent still opens";
}

// fail_nth_write counts from the call that sets it up. The first later write (set to 1) succeeds,
// the second (the delete) fails and leaves v at 1, and the third succeeds.
TEST_F(SimulatedRegistry, TheNthWriteFailsAndChangesNothing) {
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path());
    ASSERT_TRUE(reg_set(key, u"v", reg_type::binary, {0}));
    testing::fail_nth_write(2, win_error::write_fault);
    EXPECT_TRUE(reg_set(key, u"v", reg_type::binary, {1}));
    const auto failed = reg_delete_value(key, u"v");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, win_error::write_fault);
    EXPECT_EQ(reg_query(key, u"v")->bytes, (Bytes{1}));
    EXPECT_TRUE(reg_set(key, u"v", reg_type::binary, {2})) << "only that one write fails";
}

TEST_F(SimulatedRegistry, WithoutAdministratorRightsTheMachineHiveIsReadOnly) {
    testing::act_as_administrator(false);
    struct Case {
        const char* what;
        OsResult<RegKey> result;
    };
    // Every result is taken while acting as non-administrator. The check then covers both the code
    // and the fixed message text.
    Case refused[] = {
        {"open for writing", reg_open(RegRoot::LocalMachine, u"SOFTWARE", reg_access::write)},
        {"open for setting values", reg_open(RegRoot::LocalMachine, u"SOFTWARE", reg_access::set_value)},
        {"create an existing key", reg_create(RegRoot::LocalMachine, u"SOFTWARE", reg_access::all_access)},
        {"create a new key", reg_create(RegRoot::LocalMachine, u"SOFTWARE\\VelkoraNew", reg_access::read)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().code, win_error::access_denied);
        EXPECT_EQ(c.result.error().message(), "Access is denied. (os error 5)");
    }
    // Reading the machine hive still works. A missing key answers file_not_found rather than
    // access_denied, and the current user's hive stays writable.
    EXPECT_TRUE(reg_open(RegRoot::LocalMachine, u"SOFTWARE", reg_access::read));
    EXPECT_EQ(reg_open(RegRoot::LocalMachine, u"SOFTWARE\\VelkoraNew", reg_access::read).error().code,
              win_error::file_not_found);
    EXPECT_TRUE(reg_create(RegRoot::CurrentUser, scratch.path(u"mine"), reg_access::all_access));

    testing::act_as_administrator(true);
    EXPECT_TRUE(reg_open(RegRoot::LocalMachine, u"SOFTWARE", reg_access::write));
}

TEST_F(SimulatedRegistry, AKeyDeletedWhileOpenAnswersKeyDeleted) {
    // Nothing made Doomed before this line, so open_or_fail creates both levels here.
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path(u"Doomed\\Child"));
    auto parent = open_or_fail(RegRoot::CurrentUser, scratch.path(u"Doomed"));
    // delete_key removes Doomed with its child while both handles are open. Each handle then
    // answers key_deleted, and a fresh open by path answers file_not_found.
    testing::delete_key(RegRoot::CurrentUser, scratch.path(u"doomed"));
    EXPECT_EQ(reg_query(key, u"v").error().code, win_error::key_deleted);
    EXPECT_EQ(reg_enum_key(parent, 0).error().code, win_error::key_deleted);
    EXPECT_EQ(reg_set(parent, u"v", reg_type::binary, {}).error().code, win_error::key_deleted);
    EXPECT_EQ(reg_open(parent, u"Child", reg_access::read).error().code, win_error::key_deleted);
    EXPECT_EQ(reg_open(RegRoot::CurrentUser, scratch.path(u"Doomed"), reg_access::read).error().code,
              win_error::file_not_found);
}

TEST_F(SimulatedRegistry, SeededValuesKeepAnyTypeAndSize) {
    // seed_value writes type 12 with three bytes at a new deep path. Both the key path and the
    // value name then match in other letters.
    testing::seed_value(RegRoot::LocalMachine, u"SOFTWARE\\Seeded\\Deep", u"odd", 12, {1, 2, 3});
    auto key = reg_open(RegRoot::LocalMachine, u"software\\seeded\\deep", reg_access::read);
    ASSERT_TRUE(key);
    EXPECT_EQ(reg_query(*key, u"ODD").value(), (RegValue{12, {1, 2, 3}}));
}

// 8 threads each open their own handle and write 10 distinct names: a letter from a to h, then a
// digit from 0 to 9.
TEST_F(SimulatedRegistry, WritesFromManyThreadsAllLand) {
    std::vector<std::thread> writers;
    for (char16_t t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            auto key = open_or_fail(RegRoot::CurrentUser, scratch.path(u"threads"));
            for (std::uint8_t i = 0; i < 10; ++i) {
                EXPECT_TRUE(reg_set(
                    key, std::u16string{static_cast<char16_t>(u'a' + t), static_cast<char16_t>(u'0' + i)},
                    reg_type::binary, {i}));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // After the reload, all 80 names must come back from the file, so no thread's write lost
    // another's. The count comes from enumerating until the first failure.
    reload();
    auto key = open_or_fail(RegRoot::CurrentUser, scratch.path(u"threads"));
    std::uint32_t count = 0;
    while (reg_enum_value(key, count, 2048, 2048)) {
        ++count;
    }
    EXPECT_EQ(count, 80u);
}

} // namespace
} // namespace velkora::platform
