// Two Windows accounts each keep their own backup file (in their own roaming AppData) of one machine's
// values: HKEY_LOCAL_MACHINE and the services are shared. The second account's apply records the first
// one's target as "previous"; whatever order they revert in, the machine must end on its own values.

#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/engine.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

const std::string interface_a = std::string(interfaces_key) + R"(\{a})";
const std::string sysmain = std::string(services_key) + R"(\SysMain)";

// One account's backup folder over the machine's one registry, in force while `work` runs.
class Account {
  public:
    template <class Work> auto as(Work work) const {
        testing::ScopedNativeEnvironment appdata(VELKORA_NATIVE_TEXT("APPDATA"), folder_.path().native());
#ifdef _WIN32
        testing::RoamingAppDataRedirect known_folder(folder_.path());
#endif
        return work();
    }
    std::optional<std::string> file_bytes() const {
        return testing::read_file(folder_.path() / "Velkora" / "backup.json");
    }

  private:
    testing::ScratchFolder folder_;
};

TEST(TwoAccounts, WhicheverRevertsFirstTheMachineEndsOnItsOwnValuesAndNoRecordIsLeft) {
    const std::vector<std::string_view> ids{"nagle_off", "sysmain_off"};
    for (const bool first_reverts_first : {true, false}) {
        SCOPED_TRACE(first_reverts_first ? "the first account reverts first"
                                         : "the second account reverts first");
        testing::RegistryScratch registry;
        testing::seed_sz(Hive::Hklm, interface_a, "DhcpIPAddress", "10.0.0.1");
        testing::seed_dword(Hive::Hklm, interface_a, "TCPNoDelay", 0); // TcpAckFrequency: none
        testing::seed_dword(Hive::Hklm, sysmain, "Start", 2);
        const auto before = testing::catalogue_values();
        const Account first, second;
        for (const Account* account : {&first, &second}) {
            for (const std::string_view id : ids) {
                ASSERT_TRUE(account->as([&] { return apply_by_id(id); })) << id;
            }
        }
        const auto applied = testing::catalogue_values();
        ASSERT_NE(applied, before);

        const Account& reverts_first = first_reverts_first ? first : second;
        const Account& reverts_last = first_reverts_first ? second : first;
        for (const std::string_view id : ids) {
            ASSERT_TRUE(reverts_first.as([&] { return revert_by_id(id); })) << id;
        }
        EXPECT_EQ(testing::catalogue_values(), first_reverts_first ? before : applied)
            << "undone only once the account whose apply changed them reverts";
        for (const std::string_view id : ids) {
            ASSERT_TRUE(reverts_last.as([&] { return revert_by_id(id); })) << id;
        }
        EXPECT_EQ(testing::catalogue_values(), before);
        EXPECT_EQ(first.file_bytes(), "{}");
        EXPECT_EQ(second.file_bytes(), "{}");
    }
}

} // namespace
} // namespace velkora::tweaks
