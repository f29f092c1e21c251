// The registry seam's behaviour, the same on both builds: against the simulated registry on Linux
// and against the real registry (Wine's) in the Windows build.

#include "platform/registry.hpp"
#include "registry_test_util.hpp"
#include "scratch_registry.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkora::platform {
namespace {

using namespace std::string_view_literals;

using testing::Bytes;
using testing::open_or_fail;
using testing::utf16le;

// Each test gets its own scratch key under the current user, opened with all access before the
// test body runs. Members initialise in declaration order, so scratch must stay above key, whose
// initialiser calls scratch.path().
class RegistrySeam : public ::testing::Test {
  protected:
    testing::ScratchRegistry scratch;
    RegKey key = open_or_fail(RegRoot::CurrentUser, scratch.path());

    // Walks the values by index from 0 until reg_enum_value fails. The loop ends only on an error,
    // and that error must be no_more_items, so any other failure is reported while the names
    // gathered so far are still returned. Buffers of 2048 for name and data exceed every value
    // these tests enumerate.
    std::vector<std::u16string> value_names(const RegKey& enumerated) {
        std::vector<std::u16string> names;
        for (std::uint32_t index = 0;; ++index) {
            auto entry = reg_enum_value(enumerated, index, 2048, 2048);
            if (!entry) {
                EXPECT_EQ(entry.error().error.code, win_error::no_more_items);
                return names;
            }
            names.push_back(entry->name);
        }
    }

    // Walks the subkeys the same way. This call passes no name capacity, unlike the calls in
    // NameBuffersMustHoldTheTerminatingNul, which pass one.
    std::vector<std::u16string> subkey_names(const RegKey& enumerated) {
        std::vector<std::u16string> names;
        for (std::uint32_t index = 0;; ++index) {
            auto name = reg_enum_key(enumerated, index);
            if (!name) {
                EXPECT_EQ(name.error().code, win_error::no_more_items);
                return names;
            }
            names.push_back(*name);
        }
    }
};

// Every case is written to the same value name, so each write replaces the previous type and
// bytes. Reading it back must give both exactly: a three-byte DWORD, an odd-length string and an
// unnamed type number come back untouched rather than padded, trimmed or rejected.
TEST_F(RegistrySeam, ValuesKeepTheirTypeAndExactBytes) {
    struct Case {
        const char* what;
        std::uint32_t type;
        Bytes bytes;
    };
    // The last case holds 5000 bytes, which by its own label is more than the first buffer, so the
    // read has to deliver data larger than that buffer.
    const Case cases[] = {
        {"text with its terminating NUL", reg_type::sz, utf16le(u"High")},
        {"text without a NUL, odd length", reg_type::sz, {'0', 0, 'x'}},
        {"unexpanded environment reference", reg_type::expand_sz, utf16le(u"%SystemRoot%\\x.exe")},
        {"two strings", reg_type::multi_sz, utf16le(u"a\0b"sv, 2)},
        {"a DWORD of four bytes", reg_type::dword, {1, 2, 3, 4}},
        {"a DWORD of only three bytes", reg_type::dword, {1, 2, 3}},
        {"a big-endian DWORD", reg_type::dword_big_endian, {0, 0, 0, 1}},
        {"a QWORD", reg_type::qword, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"empty binary data", reg_type::binary, {}},
        {"no type at all", reg_type::none, {7}},
        {"a type number above REG_QWORD", 12, {9, 9}},
        {"data larger than the first buffer", reg_type::binary, Bytes(5000, 0xAB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reg_set(key, u"value", c.type, c.bytes));
        const auto read = reg_query(key, u"value");
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->type, c.type);
        EXPECT_EQ(read->bytes, c.bytes);
    }
}

// Three kinds of absence give the same code: a key path that is missing, a value missing from an
// existing key, and a delete of a value never set.
TEST_F(RegistrySeam, MissingKeysAndValuesAnswerFileNotFound) {
    EXPECT_EQ(reg_open(RegRoot::CurrentUser, scratch.path(u"absent"), reg_access::read).error().code,
              win_error::file_not_found);
    EXPECT_EQ(reg_query(key, u"absent").error().code, win_error::file_not_found);
    EXPECT_EQ(reg_delete_value(key, u"absent").error().code, win_error::file_not_found);
}

TEST_F(RegistrySeam, DeletingAValueRemovesOnlyIt) {
    ASSERT_TRUE(reg_set(key, u"gone", reg_type::dword, {1, 0, 0, 0}));
    ASSERT_TRUE(reg_set(key, u"kept", reg_type::dword, {2, 0, 0, 0}));
    ASSERT_TRUE(reg_delete_value(key, u"gone"));
    EXPECT_EQ(reg_query(key, u"gone").error().code, win_error::file_not_found);
    EXPECT_TRUE(reg_query(key, u"kept"));
    // A second delete of the same value fails rather than succeeding quietly.
    EXPECT_EQ(reg_delete_value(key, u"gone").error().code, win_error::file_not_found);
}

// A single reg_create makes all three missing levels. The middle level then opens on its own.
TEST_F(RegistrySeam, CreatingAKeyCreatesItsMissingParents) {
    const auto deep = scratch.path(u"one\\two\\three");
    auto created = reg_create(RegRoot::CurrentUser, deep, reg_access::all_access);
    ASSERT_TRUE(created) << created.error().message();
    ASSERT_TRUE(reg_set(*created, u"v", reg_type::sz, utf16le(u"x")));

    EXPECT_TRUE(reg_open(RegRoot::CurrentUser, scratch.path(u"one\\two"), reg_access::read));
    // A second create of the same path opens the existing key: v, set through the first handle,
    // still reads x through the second.
    auto again = reg_create(RegRoot::CurrentUser, deep, reg_access::all_access);
    ASSERT_TRUE(again);
    EXPECT_EQ(reg_query(*again, u"v")->bytes, utf16le(u"x")) << "creating an existing key keeps its values";
}

// Access is checked per handle, not per key. The fixture's handle writes v = 1; the read-only
// handle is refused both the set and the delete, and v stays 1.
TEST_F(RegistrySeam, AKeyOpenedForReadingRefusesWrites) {
    ASSERT_TRUE(reg_set(key, u"v", reg_type::dword, {1, 0, 0, 0}));
    auto readable = reg_open(RegRoot::CurrentUser, scratch.path(), reg_access::read);
    ASSERT_TRUE(readable);
    EXPECT_EQ(reg_set(*readable, u"v", reg_type::dword, {2, 0, 0, 0}).error().code, win_error::access_denied);
    EXPECT_EQ(reg_delete_value(*readable, u"v").error().code, win_error::access_denied);
    EXPECT_EQ(reg_query(*readable, u"v")->bytes, (Bytes{1, 0, 0, 0}));

    // A handle with set_value only can write 3 but cannot query, so each right is granted on its
    // own.
    auto writable = reg_open(RegRoot::CurrentUser, scratch.path(), reg_access::set_value);
    ASSERT_TRUE(writable);
    EXPECT_TRUE(reg_set(*writable, u"v", reg_type::dword, {3, 0, 0, 0}));
    EXPECT_EQ(reg_query(*writable, u"v").error().code, win_error::access_denied)
        << "set-value only cannot read";
}

// Three values and three subkeys are added in b, a, c order. reg_create with read access still
// creates its key.
TEST_F(RegistrySeam, EnumerationListsEverythingOnceThenNoMoreItems) {
    for (const auto* name : {u"b", u"a", u"c"}) {
        ASSERT_TRUE(reg_set(key, name, reg_type::dword, {0, 0, 0, 0}));
        ASSERT_TRUE(
            reg_create(RegRoot::CurrentUser, scratch.path(std::u16string(name) + u"key"), reg_access::read));
    }
    // Each walk runs twice and must give the same order, but that order is only compared after
    // sorting, since it is not specified.
    auto values = value_names(key);
    auto subkeys = subkey_names(key);
    EXPECT_EQ(values, value_names(key)) << "the order is stable";
    EXPECT_EQ(subkeys, subkey_names(key)) << "the order is stable";
    std::sort(values.begin(), values.end());
    std::sort(subkeys.begin(), subkeys.end());
    EXPECT_EQ(values, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"akey", u"bkey", u"ckey"}));

    // akey was created empty, so index 0 on it already answers no_more_items for both walks.
    auto empty = open_or_fail(RegRoot::CurrentUser, scratch.path(u"akey"));
    EXPECT_EQ(reg_enum_key(empty, 0).error().code, win_error::no_more_items);
    EXPECT_EQ(reg_enum_value(empty, 0, 2048, 2048).error().error.code, win_error::no_more_items);
}

// The value holds 7 bytes, and capacities 0, 6 and 7 trace the boundary. Below 7, reg_query_once
// and reg_enum_value both fail with more_data and report required_data_size 7. At 7, both return
// the bytes.
TEST_F(RegistrySeam, SmallBuffersAnswerMoreDataWithTheSizeNeeded) {
    ASSERT_TRUE(reg_set(key, u"seven", reg_type::binary, {1, 2, 3, 4, 5, 6, 7}));
    struct Case {
        const char* what;
        std::uint32_t capacity;
        bool fits;
    };
    const Case cases[] = {
        {"no room at all", 0, false}, {"one byte short", 6, false}, {"exactly the size", 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto queried = reg_query_once(key, u"seven", c.capacity);
        const auto enumerated = reg_enum_value(key, 0, 2048, c.capacity);
        ASSERT_EQ(queried.has_value(), c.fits);
        ASSERT_EQ(enumerated.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(queried->bytes, (Bytes{1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(enumerated->bytes, (Bytes{1, 2, 3, 4, 5, 6, 7}));
            continue;
        }
        EXPECT_EQ(queried.error().error.code, win_error::more_data);
        EXPECT_EQ(queried.error().required_data_size, 7u);
        EXPECT_EQ(enumerated.error().error.code, win_error::more_data);
        EXPECT_EQ(enumerated.error().required_data_size, 7u);
    }
}

// Name capacities count the terminating NUL. "seven" has 5 characters, so 5 fails and 6 succeeds;
// "subkey" has 6, so 6 fails and 7 succeeds. Index 0 works for both because each is the only entry
// of its kind in the fresh scratch key.
TEST_F(RegistrySeam, NameBuffersMustHoldTheTerminatingNul) {
    ASSERT_TRUE(reg_set(key, u"seven", reg_type::dword, {0, 0, 0, 0}));
    ASSERT_TRUE(reg_create(RegRoot::CurrentUser, scratch.path(u"subkey"), reg_access::read));
    EXPECT_EQ(reg_enum_value(key, 0, 5, 2048).error().error.code, win_error::more_data);
    EXPECT_EQ(reg_enum_value(key, 0, 6, 2048)->name, u"seven");
    EXPECT_EQ(reg_enum_key(key, 0, 6).error().code, win_error::more_data);
    EXPECT_EQ(reg_enum_key(key, 0, 7).value(), u"subkey");
}

// The empty name addresses the default value, which is set, read, enumerated at index 0 under the
// empty name, and deleted like any other. Once deleted it answers file_not_found instead of
// reading as empty.
TEST_F(RegistrySeam, TheDefaultValueHasTheEmptyName) {
    ASSERT_TRUE(reg_set(key, u"", reg_type::sz, utf16le(u"default")));
    EXPECT_EQ(reg_query(key, u"")->bytes, utf16le(u"default"));
    const auto entry = reg_enum_value(key, 0, 2048, 2048);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, u"");
    ASSERT_TRUE(reg_delete_value(key, u""));
    EXPECT_EQ(reg_query(key, u"").error().code, win_error::file_not_found);
}

// Key lookup ignores case, including the accented Á/á pair outside ASCII, while enumeration
// returns the name as it was created.
TEST_F(RegistrySeam, NamesMatchWhateverTheirCaseAndKeepTheCaseWritten) {
    ASSERT_TRUE(reg_create(RegRoot::CurrentUser, scratch.path(u"MixedCase\\Ágape"), reg_access::read));
    EXPECT_TRUE(reg_open(RegRoot::CurrentUser, scratch.path(u"mixedcase\\ÁGAPE"), reg_access::read));
    EXPECT_TRUE(reg_open(RegRoot::CurrentUser, scratch.path(u"MIXEDCASE\\ágape"), reg_access::read));
    EXPECT_EQ(subkey_names(key), (std::vector<std::u16string>{u"MixedCase"}));

    ASSERT_TRUE(reg_set(key, u"ValueName", reg_type::dword, {1, 0, 0, 0}));
    EXPECT_EQ(reg_query(key, u"VALUENAME")->bytes, (Bytes{1, 0, 0, 0}));
    // Writing "valuename" after "ValueName" overwrites that one value, so the count stays 1 and
    // the bytes become 2. A delete spelled in yet another case then removes it.
    ASSERT_TRUE(reg_set(key, u"valuename", reg_type::dword, {2, 0, 0, 0}));
    EXPECT_EQ(value_names(key).size(), 1u) << "a name in other letters is the same value";
    EXPECT_EQ(reg_query(key, u"ValueName")->bytes, (Bytes{2, 0, 0, 0}));
    ASSERT_TRUE(reg_delete_value(key, u"VALUEname"));
    EXPECT_TRUE(value_names(key).empty());
}

// reg_open also accepts an open key as its root, with a path relative to it. A child missing below
// that parent answers file_not_found.
TEST_F(RegistrySeam, AKeyOpensBelowAnOpenKey) {
    ASSERT_TRUE(reg_create(RegRoot::CurrentUser, scratch.path(u"parent\\child"), reg_access::read));
    auto parent = reg_open(RegRoot::CurrentUser, scratch.path(u"parent"), reg_access::read);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(reg_open(*parent, u"child", reg_access::read));
    EXPECT_EQ(reg_open(*parent, u"other", reg_access::read).error().code, win_error::file_not_found);
}

// message() joins the system's text for the code with " (os error N)". The absent key's
// file_not_found error prints as system_message(2). The non-empty check keeps the equality from
// passing on an empty text.
TEST_F(RegistrySeam, ErrorsReadAsTheSystemMessageAndTheNumber) {
    const auto error = reg_open(RegRoot::CurrentUser, scratch.path(u"absent"), reg_access::read).error();
    EXPECT_EQ(error.message(), system_message(2) + " (os error 2)");
    EXPECT_FALSE(system_message(2).empty());
}

} // namespace
} // namespace velkora::platform
