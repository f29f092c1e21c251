#include "base/json.hpp"

#include <gtest/gtest.h>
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
    EXPECT_EQ(to_json_text(value), "{\"zeta\":1,\"alpha\":\"a/b \\\"q\\\" \\\\ \\n \xC3\xA9\",\"ok\":null}");
}

TEST(JsonText, ReplacesInvalidUtf8InsteadOfThrowing) {
    EXPECT_EQ(to_json_text(Json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonText, ParsesStrictlyWithoutThrowing) {
    EXPECT_TRUE(parse_json("{\"a\":[1,2]}"));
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

} // namespace
} // namespace velkora
