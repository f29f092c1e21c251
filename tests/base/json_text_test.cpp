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

} // namespace
} // namespace velkora
