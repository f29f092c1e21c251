// A revert that could not put a value back says so and keeps its whole entry, whatever stopped it: a key
// the program may not open or write, a registry that cannot be read. Once the fault is gone, the same
// entry restores everything.

#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/batch.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/reg_text.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <aclapi.h>
#else
#include "helpers/file_faults.hpp"
#include "platform/registry_testing.hpp"

#include <cerrno>
#endif

namespace velkora::tweaks {
namespace {

namespace reg = platform;
namespace t = platform::reg_type;
using testing::seed_dword;
using testing::value_at;

constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";
const std::string spooler = std::string(services_key) + R"(\Spooler)";
const std::string interface_a = std::string(interfaces_key) + R"(\{a})";

reg::RegValue dword_value(std::uint32_t n) {
    return {t::dword,
            {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
}

#ifndef _WIN32
// The simulated registry as a fresh start of the program finds it in its file, with no hook left.
void reload_registry() {
    reg::testing::use_registry_folder(reg::testing::registry_file().parent_path());
    reg::testing::act_as_administrator(true);
}
#endif

// What the program may do with one key, taken away for the object's life. Windows: a DACL whose first ACE
// denies everyone those rights (the owner keeps the right to put the old one back); Linux: the simulated
// registry's own hooks.
class DeniedKey {
  public:
    enum class Denied {
        Opening, // not even read
        Writing, // read, but no value set or deleted
    };

    DeniedKey(Hive hive, std::string_view path, Denied denied) {
#ifdef _WIN32
        const std::u16string units = registry_name(path);
        const std::wstring wide(units.begin(), units.end());
        if (RegOpenKeyExW(hive == Hive::Hkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, wide.c_str(), 0,
                          READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            ADD_FAILURE() << "the key to deny cannot be opened";
            return;
        }
        DWORD size = 0;
        RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
        old_.resize(size);
        if (RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, old_.data(), &size) != ERROR_SUCCESS) {
            ADD_FAILURE() << "the key's rights cannot be read";
            return;
        }
        const DWORD mask =
            denied == Denied::Opening ? KEY_READ | KEY_WRITE : KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        std::vector<BYTE> acl(256);
        auto* list = reinterpret_cast<PACL>(acl.data());
        InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION);
        AddAccessDeniedAce(list, ACL_REVISION, mask & ~(READ_CONTROL | WRITE_DAC), everyone);
        AddAccessAllowedAce(list, ACL_REVISION, KEY_ALL_ACCESS, everyone);
        SECURITY_DESCRIPTOR descriptor{};
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
        if (RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) {
            ADD_FAILURE() << "the key cannot be denied";
        }
        FreeSid(everyone);
#else
        if (denied == Denied::Opening) {
            reg::testing::deny_access(hive_root(hive), registry_name(path));
        } else {
            reg::testing::fail_nth_write(1, reg::win_error::access_denied);
        }
#endif
    }
    DeniedKey(const DeniedKey&) = delete;
    DeniedKey& operator=(const DeniedKey&) = delete;
    ~DeniedKey() {
        lift();
    }

    void lift() {
#ifdef _WIN32
        if (key_ != nullptr) {
            RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, old_.data());
            RegCloseKey(key_);
            key_ = nullptr;
        }
#else
        reload_registry();
#endif
    }

  private:
#ifdef _WIN32
    HKEY key_ = nullptr;
    std::vector<BYTE> old_;
#endif
};

class RevertFailure : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
};

// The text names the value that could not be put back, with the system's error.
void expect_names_value(const std::string& text, std::string_view path, std::string_view name) {
    EXPECT_TRUE(text.starts_with(std::string(path) + "\\" + std::string(name) + ": ")) << text;
    EXPECT_TRUE(text.ends_with("(os error 5)")) << text;
}

TEST_F(RevertFailure, AKeyTheProgramMayNotOpenOrWriteFailsTheRevertAndKeepsTheWholeEntry) {
    for (const auto& [why, denied] : {std::pair{"not opened", DeniedKey::Denied::Opening},
                                      std::pair{"not written", DeniedKey::Denied::Writing}}) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(apply_by_id("game_mode"));
        const auto saved = backup.file_bytes();
        {
            DeniedKey key(Hive::Hkcu, game_bar, denied);
            const auto reverted = revert_by_id("game_mode");
            ASSERT_FALSE(reverted);
            expect_names_value(reverted.error().text, game_bar, "AutoGameModeEnabled");
            EXPECT_EQ(backup.file_bytes(), saved) << "the whole entry stays";
            key.lift();
            EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(1));
            EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), dword_value(1));
        }
        ASSERT_TRUE(revert_by_id("game_mode"));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), std::nullopt);
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), std::nullopt);
        EXPECT_EQ(backup.file_bytes(), "{}");
    }
}

// Someone (the user, Windows, another account's revert) has set a value since the apply: it is theirs now.
// A value that holds what the apply wrote is put back, one that is gone stays gone.
TEST_F(RevertFailure, AValueChangedOrDeletedSinceTheApplyIsLeftAsItIsAndTheRestIsPutBack) {
    seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 0);
    seed_dword(Hive::Hklm, spooler, "Start", 2);
    ASSERT_TRUE(apply_by_id("game_mode"));
    ASSERT_TRUE(apply_by_id("print_spooler_off"));
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 0);
    seed_dword(Hive::Hklm, spooler, "Start", 3);

    ASSERT_TRUE(revert_by_id("game_mode"));
    ASSERT_TRUE(revert_by_id("print_spooler_off"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(0)) << "not deleted";
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), dword_value(0));
    EXPECT_EQ(value_at(Hive::Hklm, spooler, "Start"), dword_value(3));
    EXPECT_EQ(backup.file_bytes(), "{}");

    seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 0);
    ASSERT_TRUE(apply_by_id("game_mode"));
    testing::remove_key_tree(Hive::Hkcu, game_bar);
    ASSERT_TRUE(revert_by_id("game_mode"));
    EXPECT_FALSE(testing::key_exists(Hive::Hkcu, game_bar)) << "no key is made again";
}

#ifndef _WIN32
// The registry's file cannot be read when the program starts (a disk error, a file held or refused): the
// service and network tweaks cannot even tell which of their values exist, and no value can be put back.
TEST_F(RevertFailure, ARegistryThatCannotBeReadFailsEveryRevertAndKeepsEveryEntry) {
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 0);
    seed_dword(Hive::Hklm, spooler, "Start", 2);
    testing::seed_sz(Hive::Hklm, interface_a, "DhcpIPAddress", "10.0.0.1");
    seed_dword(Hive::Hklm, interface_a, "TCPNoDelay", 0);
    const auto before = testing::catalogue_values();
    for (const std::string_view id : {"game_mode", "nagle_off", "print_spooler_off"}) {
        ASSERT_TRUE(apply_by_id(id)) << id;
    }
    const auto applied = testing::catalogue_values();
    const auto saved = backup.file_bytes();
    const std::map<std::string, std::pair<std::string, std::string>> first_value{
        {"game_mode", {std::string(game_bar), "AutoGameModeEnabled"}},
        {"nagle_off", {interface_a, "TcpAckFrequency"}},
        {"print_spooler_off", {spooler, "Start"}},
    };
    for (const int error : {EACCES, EIO}) {
        SCOPED_TRACE(error);
        reload_registry();
        std::vector<TweakOutcome> outcomes;
        {
            velkora::testing::FailingReads failing(reg::testing::registry_file(), error);
            auto reverted = revert_all_outcomes();
            ASSERT_TRUE(reverted) << reverted.error().text;
            outcomes = std::move(*reverted);
        }
        ASSERT_EQ(outcomes.size(), 3u);
        for (const TweakOutcome& outcome : outcomes) {
            SCOPED_TRACE(outcome.id);
            ASSERT_FALSE(outcome.ok);
            const auto& [path, name] = first_value.at(outcome.id);
            EXPECT_TRUE(outcome.error->starts_with(path + "\\" + name + ": ")) << *outcome.error;
        }
        EXPECT_EQ(backup.file_bytes(), saved) << "every entry stays";
        EXPECT_EQ(testing::catalogue_values(), applied);
    }
    const auto reverted = revert_all_outcomes();
    ASSERT_TRUE(reverted);
    for (const TweakOutcome& outcome : *reverted) {
        EXPECT_TRUE(outcome.ok) << outcome.id << ": " << outcome.error.value_or("");
    }
    EXPECT_EQ(testing::catalogue_values(), before);
    EXPECT_EQ(backup.file_bytes(), "{}");
}
#endif

// What a revert may write back is named from the record and the catalogue alone, never from a read of the
// registry that may fail; a record still writes nothing outside the tweak's own values.
TEST(RevertibleValues, AreNamedWithoutReadingTheRegistryAndOnlyOnTheTweaksOwnKeys) {
    const std::vector<std::string> paths{
        interface_a,
        std::string(interfaces_key),                           // the Interfaces key itself
        interface_a + R"(\x)",                                 // below an interface
        std::string(interfaces_key) + R"(\\{b})",              // an empty component
        std::string(interfaces_key) + "\\",                    // no interface name
        std::string(interfaces_key) + std::string("\\\0x", 3), // a NUL that would end the path
        R"(system\currentcontrolset\services\tcpip\parameters\interfaces\{C})", // as the registry matches
        spooler,
    };
    std::vector<std::string> named;
    for (const RegChange& value : nagle_values_under(paths)) {
        named.push_back(value.path + "\\" + value.name);
    }
    EXPECT_EQ(named,
              (std::vector<std::string>{interface_a + R"(\TcpAckFrequency)", interface_a + R"(\TCPNoDelay)",
                                        std::string(interfaces_key) + R"(\{C}\TcpAckFrequency)",
                                        std::string(interfaces_key) + R"(\{C}\TCPNoDelay)"}));
    testing::RegistryScratch scratch; // no service key at all
    const auto services = service_start_values({"SysMain", "Spooler"});
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1], dword_change(Hive::Hklm, spooler, "Start", 4));
}

} // namespace
} // namespace velkora::tweaks
