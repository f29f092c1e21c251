/*
 * Tests how the system profile is built: first the pure helpers that round memory, parse the build
 * number, rename the OS, split adapter names, cut the processor brand and order the JSON keys;
 * then get_system_info with a helper script named powershell that answers with chosen output,
 * error text and exit code. On builds other than Windows, the registry tests seed the OS key and
 * the administrator state. Every test that reads the machine creates its own SimulatedMachine, so
 * registry changes last only for that test or case.
 */
#include "helpers/test_support.hpp"
#include "platform/system_facts.hpp"
#include "system/simulated_machine.hpp"
#include "system/system_commands.hpp"
#include "system/system_profile.hpp"
#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

#include <gtest/gtest.h>

namespace velkora::system {
namespace {

using testing::HelperScript;

// One memory case: the byte count, the value ram_gb must return, and the JSON text that value must
// print as.
struct RamCase {
    const char* comment;
    std::uint64_t bytes;
    double expected;
    const char* json;
};

// Worked numbers: 1342177280 / 2^30 is exactly 1.25, which rounds to 1.3, where rounding to even
// would give 1.2; 0.05 GiB is 53687091.2 bytes, so 53687091 falls below it and 53687092 above it.
TEST(SystemProfile, RoundsMemoryToOneDecimalWithHalvesAwayFromZero) {
    const RamCase cases[] = {
        {"1.25 GiB: a half goes up, not to the even neighbour", 1342177280ull, 1.3, "1.3"},
        {"a whole number keeps one decimal zero", 17179869184ull, 16.0, "16.0"},
        {"just under 16 GiB", 16970153984ull, 15.8, "15.8"},
        {"unreadable memory counts as zero", 0, 0.0, "0.0"},
        {"a byte past 0.05 GiB rounds up", 53687092ull, 0.1, "0.1"},
        {"a byte short of 0.05 GiB rounds down", 53687091ull, 0.0, "0.0"},
        {"1 TiB", 1099511627776ull, 1024.0, "1024.0"},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(ram_gb(c.bytes), c.expected);
        // Checking the printed text as well pins whole values to one decimal: 16.0 must print
        // "16.0", not "16".
        EXPECT_EQ(to_json_text(Json(ram_gb(c.bytes))), c.json);
    }
}

struct BuildCase {
    const char* comment;
    const char* text;
    std::uint32_t expected;
};

// parse_build_number returns 0 for any text that is not a plain unsigned 32-bit number, so 0
// stands for both "missing" and "unreadable"; long_os_name then leaves the name as it is.
TEST(SystemProfile, ReadsTheBuildNumberOnlyWhenItIsAPlainUnsignedNumber) {
    const BuildCase cases[] = {
        {"digits", "22631", 22631},
        {"a leading plus counts", "+22000", 22000},
        {"a leading minus does not", "-22631", 0},
        {"a trailing letter does not", "22631a", 0},
        {"blanks do not", " 22631", 0},
        {"empty", "", 0},
        {"a plus alone", "+", 0},
        {"the largest 32-bit number", "4294967295", 4294967295u},
        {"one more is too large", "4294967296", 0},
        {"leading zeros are digits", "00022000", 22000},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(parse_build_number(c.text), c.expected);
    }
}

struct OsNameCase {
    const char* comment;
    std::optional<std::string> product;
    std::uint32_t build;
    const char* expected;
};

// The rename replaces "Windows 10 " (with its trailing space) by "Windows 11 " at every
// occurrence, only from build 22000 upward; a missing product gives "Windows", while an empty one
// stays empty.
TEST(SystemProfile, NamesWindows11FromBuild22000) {
    const OsNameCase cases[] = {
        {"Windows 11 reports itself as Windows 10", "Windows 10 Pro", 22631, "Windows 11 Pro"},
        {"build 22000 is the first", "Windows 10 Home", 22000, "Windows 11 Home"},
        {"an older build stays", "Windows 10 Pro", 19045, "Windows 10 Pro"},
        {"only with the trailing space", "Windows 10", 22631, "Windows 10"},
        {"every occurrence", "Windows 10 Pro for Windows 10 Users", 22631,
         "Windows 11 Pro for Windows 11 Users"},
        {"an unreadable build leaves the name", "Windows 10 Pro", 0, "Windows 10 Pro"},
        {"no product name", std::nullopt, 22631, "Windows"},
        {"an empty product name stays empty", "", 22631, ""},
    };
    for (const OsNameCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(long_os_name(c.product, c.build), c.expected);
    }
}

struct GpuCase {
    const char* comment;
    std::string output;
    std::vector<std::string> expected;
};

// Lines split at '\n' only, so a lone '\r' inside a line stays, and a CRLF ending is removed by
// trimming; lines that are empty after trimming add no name.
TEST(SystemProfile, TakesOneAdapterNamePerNonBlankLine) {
    const GpuCase cases[] = {
        {"two names with CRLF, then an empty line",
         "NVIDIA GeForce RTX 4070\r\nIntel(R) UHD Graphics 770\r\n\r\n",
         {"NVIDIA GeForce RTX 4070", "Intel(R) UHD Graphics 770"}},
        {"a last line without a line end counts", "A\nB", {"A", "B"}},
        {"names are trimmed, blank lines skipped",
         "  A \n \t \n\xC2\xA0"
         "B\xE3\x80\x80\n",
         {"A", "B"}},
        {"a carriage return inside a line stays", "A\rB\n", {"A\rB"}},
        {"nothing", "", {}},
    };
    for (const GpuCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(gpu_name_lines(c.output), c.expected);
    }
}

struct BrandCase {
    const char* comment;
    std::string bytes;
    const char* expected;
};

// The brand is the 48 bytes cpuid returns; the text ends at the first zero byte, or at byte 48
// when none is zero, and is empty when those bytes are not valid UTF-8.
TEST(SystemFacts, TakesTheProcessorBrandUpToItsFirstZeroByteWhenItIsUtf8) {
    const BrandCase cases[] = {
        {"padded with zeros", std::string("Intel(R) Core(TM) i7\0\0\0", 23), "Intel(R) Core(TM) i7"},
        {"all 48 bytes used", std::string(48, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"leading spaces are kept here, trimmed by the profile", "   AMD Ryzen", "   AMD Ryzen"},
        {"not UTF-8", "AMD\xFF", ""},
        {"nothing", "", ""},
    };
    for (const BrandCase& c : cases) {
        SCOPED_TRACE(c.comment);
        // The array starts zeroed, so the bytes after a shorter case's copy are zeros; no case is
        // longer than 48 bytes.
        std::array<std::uint8_t, 48> bytes{};
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin());
        EXPECT_EQ(platform::brand_from_cpuid_bytes(bytes), c.expected);
    }
}

// to_json writes the fields in the struct's order and does not trim the cpu, so " x" keeps its
// leading blank here.
TEST(SystemProfile, WritesItsKeysInOrderWithoutBlanks) {
    SystemInfo info{" x", 8, 16.0, "Windows 11 Pro", {"A", "B"}, "pc", true};
    EXPECT_EQ(
        to_json_text(to_json(info)),
        R"({"cpu":" x","cores":8,"ramGb":16.0,"os":"Windows 11 Pro","gpus":["A","B"],"hostname":"pc","isAdmin":true})");
}

// "*" makes the script give the same answer to any arguments; the profile calls it once, with the
// query as its last argument, and splits its output into one name per line.
TEST(SystemProfile, ListsTheAdaptersPowerShellPrints) {
    SimulatedMachine machine;
    HelperScript powershell("powershell");
    powershell.on("*", {"GPU One\r\nGPU Two\r\n\r\n", "", 0});
    const auto reply = get_system_info();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("gpus"), Json::array({"GPU One", "GPU Two"}));
    const auto calls = powershell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.back(), "(Get-CimInstance Win32_VideoController).Name");
}

// A non-zero exit discards the output, even though it names an adapter: gpus is empty, but the
// rest of the reply is still there.
TEST(SystemProfile, StillAnswersWhenPowerShellFails) {
    SimulatedMachine machine;
    HelperScript powershell("powershell");
    powershell.on("*", {"GPU One\r\n", "Get-CimInstance : failed", 1});
    const auto reply = get_system_info();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("gpus"), Json::array());
}

// Runs against the real machine, so only its shape and its relation to the platform functions are
// checked; the cpu must arrive trimmed at both ends.
TEST(SystemProfile, ReadsTheMachinesOwnFacts) {
    SimulatedMachine machine;
    const auto reply = get_system_info();
    ASSERT_TRUE(reply);
    std::vector<std::string> keys;
    for (const auto& [key, value] : reply->items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "cores", "ramGb", "os", "gpus", "hostname", "isAdmin"}));
    EXPECT_EQ(reply->at("cores"), platform::logical_processor_count());
    EXPECT_GT(reply->at("cores").get<std::uint32_t>(), 0u);
    EXPECT_GT(reply->at("ramGb").get<double>(), 0.0);
    const std::string cpu = reply->at("cpu").get<std::string>();
    EXPECT_FALSE(cpu.starts_with(' ') || cpu.ends_with(' ')) << cpu;
    EXPECT_EQ(reply->at("hostname"), platform::dns_host_name().value_or(""));
    EXPECT_FALSE(reply->at("hostname").get<std::string>().empty());
}

#ifndef _WIN32
using platform::RegRoot;
namespace registry = platform::testing;

// The key under LocalMachine that holds ProductName and CurrentBuildNumber.
constexpr std::u16string_view current_version = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Little-endian UTF-16, as the registry stores text, with no terminating NUL added: u"A" (0x0041)
// gives the bytes 0x41, 0x00.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

struct RegistryOsCase {
    const char* comment;
    // product_type is the registry type the product bytes are stored under; it is unused when
    // product is nullopt.
    std::optional<std::vector<std::uint8_t>> product; // nullopt: the value is missing
    std::uint32_t product_type;
    std::optional<std::u16string> build;
    std::string expected;
};

TEST(SystemProfile, ReadsTheOsNameFromTheRegistryAsUtf16WhateverItsType) {
    // 1500 units make 3000 bytes, so the reader must ask again with a larger buffer to get the
    // whole value.
    const std::u16string long_name(1500, u'x'); // 3000 bytes: more than the first buffer holds
    std::vector<std::uint8_t> odd = utf16_bytes(u"Windows 10 Home");
    // One extra byte makes the length odd; the reader drops it, leaving "Windows 10 Home", and
    // build "+22000" parses as 22000, giving "Windows 11 Home".
    odd.push_back(0x41);
    const RegistryOsCase cases[] = {
        {"a terminating NUL is dropped", utf16_bytes(std::u16string(u"Windows 10 Pro") + u'\0'),
         platform::reg_type::sz, u"22631", "Windows 11 Pro"},
        {"several NULs at the end are dropped", utf16_bytes(std::u16string(u"Windows 10 Pro\0\0", 16)),
         platform::reg_type::sz, u"19045", "Windows 10 Pro"},
        {"binary data is text too; an odd last byte is dropped", odd, platform::reg_type::binary, u"+22000",
         "Windows 11 Home"},
        {"an unpaired surrogate becomes U+FFFD",
         utf16_bytes(std::u16string(u"Windows 10 ") + char16_t(0xD800)), platform::reg_type::sz, u"22631",
         "Windows 11 \xEF\xBF\xBD"},
        {"a value longer than the first buffer is read whole", utf16_bytes(long_name), platform::reg_type::sz,
         u"22631", std::string(1500, 'x')},
        {"no product name", std::nullopt, 0, u"22631", "Windows"},
        {"no build number leaves the name", utf16_bytes(u"Windows 10 Pro"), platform::reg_type::sz,
         std::nullopt, "Windows 10 Pro"},
        {"a build number with a trailing letter counts as 0", utf16_bytes(u"Windows 10 Pro"),
         platform::reg_type::sz, u"22631a", "Windows 10 Pro"},
    };
    // Each case needs a fresh machine, with the key deleted and then created again empty, so that
    // only the values this case seeds are there to be read.
    for (const RegistryOsCase& c : cases) {
        SCOPED_TRACE(c.comment);
        SimulatedMachine machine;
        registry::delete_key(RegRoot::LocalMachine, current_version);
        registry::seed_key(RegRoot::LocalMachine, current_version);
        if (c.product) {
            registry::seed_value(RegRoot::LocalMachine, current_version, u"ProductName", c.product_type,
                                 *c.product);
        }
        // The build is stored as sz with a NUL at its end, as the registry usually keeps it; the
        // reader has to drop that NUL before parsing.
        if (c.build) {
            registry::seed_value(RegRoot::LocalMachine, current_version, u"CurrentBuildNumber",
                                 platform::reg_type::sz, utf16_bytes(*c.build + u'\0'));
        }
        EXPECT_EQ(read_system_info().os, c.expected);
    }
}

TEST(SystemProfile, NamesTheOsWindowsWhenItsKeyCannotBeOpened) {
    SimulatedMachine machine;
    // A key that cannot be opened gives the same fallback as a missing ProductName.
    registry::deny_access(RegRoot::LocalMachine, current_version);
    EXPECT_EQ(read_system_info().os, "Windows");
}

struct AdminCase {
    const char* comment;
    bool administrator;
    bool deny_software;
    bool expected;
};

// is_admin is true only when the rights are granted and the SOFTWARE key under LocalMachine opens
// for writing; denying that key alone turns an administrator into false.
TEST(SystemProfile, ReportsAdministratorOnlyWhenMachineSettingsOpenForWriting) {
    const AdminCase cases[] = {
        {"an administrator may write", true, false, true},
        {"without administrator rights", false, false, false},
        {"an administrator denied the key", true, true, false},
    };
    for (const AdminCase& c : cases) {
        SCOPED_TRACE(c.comment);
        SimulatedMachine machine;
        // Sets whether this machine's registry treats the process as an administrator.
        registry::act_as_administrator(c.administrator);
        if (c.deny_software) {
            registry::deny_access(RegRoot::LocalMachine, u"SOFTWARE");
        }
        EXPECT_EQ(read_system_info().is_admin, c.expected);
    }
}
#endif

} // namespace
} // namespace velkora::system
