/*
 * Test fixture that points the start-up code at three Run sources and an approved-state parent,
 * all inside a per-test scratch key. It also gives helpers that write Run values and state values
 * and read a state back. Tests write with put_command or put_state, call the code under test with
 * places, then inspect the result with state_of.
 */
#pragma once

// The three Run sources and the StartupApproved keys moved into a scratch key, so that tests on
// the Windows build never touch the real start-up entries.

#include "platform/registry.hpp"
#include "platform/registry_test_util.hpp"
#include "platform/scratch_registry.hpp"
#include "startup/run_sources.hpp"

#include <gtest/gtest.h>

namespace velkora::startup::testing {

using platform::RegRoot;
using platform::testing::Bytes;
using platform::testing::utf16le;

class StartupTest : public ::testing::Test {
  protected:
    platform::testing::ScratchRegistry scratch;
    // Both Run sources use the same scratch path under different hives, and Run32 sits below
    // WOW6432Node in the machine hive. The order of sources sets the indexes used by user_run,
    // machine_run and machine_run32, and the source order that the listing tests expect on name
    // ties.
    StartupPlaces places{
        {
            {RegRoot::CurrentUser, scratch.path(u"Run"), "Run", "Usuário atual"},
            {RegRoot::LocalMachine, scratch.path(u"Run"), "Run", "Todos os usuários"},
            {RegRoot::LocalMachine, scratch.path(u"WOW6432Node\\Run"), "Run32", "Todos os usuários"},
        },
        scratch.path(u"StartupApproved")};

    const RunSource& user_run() const { return places.sources[0]; }
    const RunSource& machine_run() const { return places.sources[1]; }
    const RunSource& machine_run32() const { return places.sources[2]; }

    // Static so tests can write values of any type, including types with no shortcut here; an
    // ASSERT inside this void helper returns only from the helper, not from the calling test.
    static void put(RegRoot root, const std::u16string& path, std::u16string_view name, std::uint32_t type,
                    const Bytes& bytes) {
        auto key = platform::testing::open_or_fail(root, path);
        ASSERT_TRUE(platform::reg_set(key, name, type, bytes));
    }

    static void put_command(const RunSource& source, std::u16string_view name, std::u16string_view command) {
        put(source.hive, source.path, name, platform::reg_type::sz, utf16le(command));
    }

    // The state goes to the approved key derived from places and the source's approved name, under
    // the source's own hive; binary is the default type because that is what the listing normally
    // reads.
    void put_state(const RunSource& source, std::u16string_view name, const Bytes& bytes,
                   std::uint32_t type = platform::reg_type::binary) {
        put(source.hive, approved_key_path(places, source.approved), name, type, bytes);
    }

    // Gives nullopt both when the approved key cannot be opened and when the value is absent, so
    // callers cannot tell the two cases apart.
    std::optional<platform::RegValue> state_of(RegRoot root, std::string_view approved,
                                               std::u16string_view name) {
        auto key = platform::reg_open(root, approved_key_path(places, approved), platform::reg_access::read);
        if (!key) {
            return std::nullopt;
        }
        auto value = platform::reg_query(*key, name);
        return value ? std::optional(*value) : std::nullopt;
    }
};

} // namespace velkora::startup::testing
