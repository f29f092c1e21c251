/*
 * Tests the JSON text layer. to_json_text writes compact text in insertion order and replaces
 * invalid UTF-8. parse_json refuses malformed input and nesting past json_max_depth, and
 * parse_json_within names which JsonBounds limit stopped it. Accepted texts are written back and
 * compared with the input, so each round trip checks reader and writer together. The hand-built
 * tree is also compared with the library's own Json::parse, on texts it accepts and on texts it
 * refuses.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkora {
namespace {

using namespace std::string_literals;

TEST(JsonText, IsCompactKeepsKeyOrderAndEscapesOnlyWhatJsonRequires) {
    Json value = Json::object();
    value["zeta"] = 1;
    value["alpha"] = "a/b \"q\" \\ \n é";
    value["ok"] = nullptr;
    // Keys keep insertion order, so zeta comes before alpha. Only the quote, the backslash and the
    // newline are escaped; the slash and the é stay as written.
    EXPECT_EQ(to_json_text(value), "{\"zeta\":1,\"alpha\":\"a/b \\\"q\\\" \\\\ \\n \xC3\xA9\",\"ok\":null}");
}

TEST(JsonText, ReplacesInvalidUtf8InsteadOfThrowing) {
    // The lone 0xFF byte becomes the UTF-8 form of U+FFFD rather than raising an error.
    EXPECT_EQ(to_json_text(Json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonText, ParsesStrictlyWithoutThrowing) {
    EXPECT_TRUE(parse_json("{\"a\":[1,2]}"));
    // These texts use the s suffix so that their embedded NUL bytes stay in the std::string. A
    // plain literal would end at the first NUL, and "{}" alone would parse as valid.
    const std::vector<std::pair<const char*, std::string>> refused{
        {"an unclosed array", "{\"a\":[1,2]"},
        {"single quotes", "{'a':1}"},
        {"a NUL byte and more after the value", "{}\0{\"a\":1}"s},
        {"a NUL byte alone after the value", "{}\0"s},
        {"a NUL byte inside a string", "{\"a\0\":1}"s},
    };
    for (const auto& [why, text] : refused) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(parse_json(text));
    }
}

// Builds depth copies of open, then inner, then depth copies of close; for example nested(2, "[",
// "1", "]") gives "[[1]]".
std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Deep nesting would make writing the value back out recurse until the stack runs out.
TEST(JsonTextDepth, AcceptsNestingUpToTheBoundAndRefusesDeeper) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // With an even json_max_depth, each "[{\"k\":" pair adds two levels and the inner [] one more,
    // which lands one past the bound. The deep run after the shallow siblings sits inside the
    // outer array, so it is also one level too deep. The 100000-level cases, closed and unclosed,
    // must be refused without exhausting the stack.
    const Case cases[] = {
        {nested(json_max_depth, "[", "1", "]"), true},
        {nested(json_max_depth, "{\"a\":", "null", "}"), true},
        {nested(json_max_depth + 1, "[", "", "]"), false},
        {nested(json_max_depth + 1, "{\"a\":", "{}", "}"), false},
        {nested(json_max_depth / 2, "[{\"k\":", "[]", "}]"), false}, // arrays and objects both count
        {"[1,[2]," + nested(json_max_depth, "[", "", "]") + "]", false},
        {nested(100000, "[", "", "]"), false},
        {nested(100000, "[", "", ""), false}, // and unclosed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        const auto parsed = parse_json(c.text);
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            EXPECT_EQ(to_json_text(*parsed), c.text);
        }
    }
}


// Wide input must not cost the square of its width: the parse stops at the first value past a bound.
TEST(JsonBounds, CountsEveryValueAndEachObjectsMembersAndStopsAtTheFirstPastABound) {
    // Values are counted across the whole text, containers included. In the first case the outer
    // object, the array, 1, 2, the inner object and null make six. Seven empty containers are the
    // outer one plus six, so seven. In "[1,2,3,4,5,6,7," the value 6 is already the seventh, so
    // the bound is reported before the broken ending is ever reached.
    const JsonBounds bounds{.max_depth = 4, .max_values = 6, .max_members = 3};
    struct Case {
        const char* why;
        std::string text;
        std::optional<JsonRefusal> refusal;
    };
    const Case cases[] = {
        {"six values, containers among them", R"({"a":[1,2],"b":{"c":null}})", std::nullopt},
        {"a seventh value", R"({"a":[1,2,3],"b":{"c":null}})", JsonRefusal::too_many_values},
        {"seven empty containers", "[[],[],[],[],[],[]]", JsonRefusal::too_many_values},
        {"three members", R"({"a":1,"b":2,"c":3})", std::nullopt},
        {"a fourth member, even before its value", R"({"a":1,"b":2,"c":3,"d")", JsonRefusal::too_many_members},
        {"members count per object", R"({"a":{"x":1,"y":2},"b":{"x":1}})", std::nullopt},
        {"four levels", "[[[[]]]]", std::nullopt},
        {"a fifth level", "[[[[[]]]]]", JsonRefusal::too_deep},
        {"past a bound, then not JSON at all", "[1,2,3,4,5,6,7,", JsonRefusal::too_many_values},
        {"within the bounds, then not JSON", R"({"a":1,})", JsonRefusal::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto parsed = parse_json_within(c.text, bounds);
        if (c.refusal) {
            // The dump() message is only built when a value was returned anyway, and it shows what
            // was parsed. A refusal must name the first bound crossed, not merely invalid.
            ASSERT_FALSE(parsed.has_value()) << parsed->dump();
            EXPECT_EQ(parsed.error(), *c.refusal);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(to_json_text(*parsed), c.text);
        }
    }
}

TEST(JsonBounds, KeepsTheLaterValueOfARepeatedNameInTheEarlierOnesPlace) {
    // A later value replaces the earlier one but takes its position. So "a" stays first and holds
    // {"z":4}, and "x" inside "b" ends up as [2]. The comparison with Json::parse shows the
    // library builds the same tree.
    const auto parsed = parse_json(R"({"a":1,"b":{"x":1,"x":[2],"y":3},"a":{"z":4},"c":5})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(to_json_text(*parsed), R"({"a":{"z":4},"b":{"x":[2],"y":3},"c":5})");
    EXPECT_EQ(*parsed, Json::parse(R"({"a":1,"b":{"x":1,"x":[2],"y":3},"a":{"z":4},"c":5})"));
}

// The tree is built by hand: it must be the one the library's own parse builds, or refused where that
// one fails.
TEST(JsonBounds, BuildsTheTreeTheLibrarysOwnParseBuilds) {
    // Covers every literal kind, and a number that fits in 64 unsigned bits next to one that does
    // not. It also covers every escape including a surrogate pair, whitespace between tokens, and
    // repeated names. The last texts must be refused by both parsers: trailing commas, a leading
    // zero, a cut-off literal, a lone surrogate escape, a raw 0xFF byte, empty or blank input, and
    // trailing content.
    const std::vector<std::string> texts{
        "null", "true", "false", "0", "-0", "-12", "18446744073709551615", "18446744073709551616", "1.5e300",
        "-2.5E-3", R"("")", R"("a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00")", "[]", "{}", " [ 1 , [ ] , { } ] ",
        R"({"":1,"a":{"":[{}]}})", R"([{"a":1,"b":[true,null]},{"a":2}])", R"({"a":1,"a":2})",
        R"({"x":{"a":1,"b":2,"a":3},"x":[{"y":1,"y":{"z":2}}]})", "\t\n\r {\"k\" :\n\"v\"}\n",
        "[1,]", "{\"a\":1,}", "[01]", "nul", R"({"a"})", R"("\ud800")", "\"\xff\"", "", " ", "1 2", "[1]]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // With a null callback and exceptions turned off, Json::parse returns a discarded value
        // instead of throwing. That discarded value marks the texts parse_json must refuse.
        const Json expected = Json::parse(text, nullptr, false);
        const auto parsed = parse_json(text);
        ASSERT_EQ(parsed.has_value(), !expected.is_discarded());
        if (parsed) {
            EXPECT_EQ(*parsed, expected);
            EXPECT_EQ(to_json_text(*parsed), to_json_text(expected));
        }
    }
}

// Twenty thousand members named "0" to "19999", each valued by its own number. Reading it checks
// the member count, that "0" stays first, a lookup by name, and the exact text written back.
TEST(JsonBounds, ReadsAWideObjectWholeWithEveryMemberInItsPlace) {
    std::string text = "{";
    for (int at = 0; at < 20000; ++at) {
        text += (at == 0 ? "\"" : ",\"") + std::to_string(at) + "\":" + std::to_string(at);
    }
    text += "}";
    const auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 20000u);
    EXPECT_EQ(parsed->begin().key(), "0");
    EXPECT_EQ(parsed->at("19999"), 19999);
    EXPECT_EQ(to_json_text(*parsed), text);
}

} // namespace
} // namespace velkora
