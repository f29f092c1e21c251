#include "helpers/test_support.hpp"
#include "platform/system_facts.hpp"
#include "system/system_commands.hpp"
#include "system/system_profile.hpp"

#include <gtest/gtest.h>

namespace velkora::system {
namespace {

using testing::HelperScript;

struct RamCase {
    const char* comment;
    std::uint64_t bytes;
    double expected;
    const char* json;
};

TEST(SystemProfile, RoundsMemoryToOneDecimalWithHalvesAwayFromZero) {
    const RamCase cases[] = {
        {"1.25 GiB: a half goes up, not to the even neighbour", 1342177280ull, 1.3, "1.3"},
        {"a whole number keeps one decimal zero", 17179869184ull, 16.0, "16.0"},
        {"just under 16 GiB", 16970153984ull, 15.8, "15.8"},
        {"unreadable memory counts as zero", 0, 0.0, "0.0"},
        {"0.05 GiB rounds up to 0.1", 53687091ull, 0.1, "0.1"},
        {"1 TiB", 1099511627776ull, 1024.0, "1024.0"},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(ram_gb(c.bytes), c.expected);
        EXPECT_EQ(to_json_text(Json(ram_gb(c.bytes))), c.json);
    }
}

struct BuildCase {
    const char* comment;
    const char* text;
    std::uint32_t expected;
};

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
        std::array<std::uint8_t, 48> bytes{};
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin());
        EXPECT_EQ(platform::brand_from_cpuid_bytes(bytes), c.expected);
    }
}

TEST(SystemProfile, WritesItsKeysInOrderWithoutBlanks) {
    SystemInfo info{" x", 8, 16.0, "Windows 11 Pro", {"A", "B"}, "pc", true};
    EXPECT_EQ(
        to_json_text(to_json(info)),
        R"({"cpu":" x","cores":8,"ramGb":16.0,"os":"Windows 11 Pro","gpus":["A","B"],"hostname":"pc","isAdmin":true})");
}

TEST(SystemProfile, ListsTheAdaptersPowerShellPrints) {
    HelperScript powershell("powershell");
    powershell.on("*", {"GPU One\r\nGPU Two\r\n\r\n", "", 0});
    const auto reply = get_system_info();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("gpus"), Json::array({"GPU One", "GPU Two"}));
    const auto calls = powershell.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.back(), "(Get-CimInstance Win32_VideoController).Name");
}

TEST(SystemProfile, StillAnswersWhenPowerShellFails) {
    HelperScript powershell("powershell");
    powershell.on("*", {"GPU One\r\n", "Get-CimInstance : failed", 1});
    const auto reply = get_system_info();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("gpus"), Json::array());
}

TEST(SystemProfile, ReadsTheMachinesOwnFacts) {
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

} // namespace
} // namespace velkora::system
