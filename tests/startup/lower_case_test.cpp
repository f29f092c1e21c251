#include "startup/lower_case.hpp"

#include <gtest/gtest.h>

namespace velkora::startup {
namespace {

TEST(FullLowerCase, MapsEveryScriptNotOnlyAToZ) {
    const std::pair<std::u16string, std::u32string> cases[] = {
        {u"ABC xyz 09", U"abc xyz 09"},
        {u"ÁGAPE", U"ágape"},
        {u"\u0130", U"i\u0307"},        // capital I with dot: two code points
        {u"ΣΟΦΙΑ", U"σοφια"},           // Greek, no word-final rule
        {u"ДОМ", U"дом"},               // Cyrillic
        {u"\U00010400", U"\U00010428"}, // Deseret, outside the BMP
        {u"ß", U"ß"},                   // no lower-case change
        {u"x\xD800y", U"x\xD800y"},     // an unpaired surrogate stays as it is
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(full_lower_case(text), lower);
    }
}

} // namespace
} // namespace velkora::startup
