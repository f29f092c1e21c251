#include "base/json.hpp"

#include <gtest/gtest.h>

namespace velkora {
namespace {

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
    EXPECT_FALSE(parse_json("{\"a\":[1,2]"));
    EXPECT_FALSE(parse_json("{'a':1}"));
}

} // namespace
} // namespace velkora
