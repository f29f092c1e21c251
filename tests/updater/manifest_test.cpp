/*
 * Tests parse_manifest, which reads an update manifest and picks out the entry for the first
 * accepted platform key that it holds. The tests cover the fields read (version, optional notes
 * and pub_date, the chosen entry's url and signature), the raw JSON kept whole, the platform
 * order, each error message, and the bounds on size and nesting depth.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace velkora::updater {
namespace {

// The platform keys parse_manifest may take, in order of preference.
const std::vector<std::string> linux_only{"linux-x86_64"};

TEST(Manifest, ReadsThisPlatformsEntryAndKeepsTheWholeObject) {
    const auto manifest =
        parse_manifest(R"({"version":"0.3.0","notes":"Correções","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"c2ln"},
                     "linux-x86_64":{"url":"https://x/l","signature":"bGlu"}}})",
                       linux_only);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version_text, "0.3.0");
    EXPECT_EQ(manifest->notes, "Correções");
    EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(manifest->entry);
    EXPECT_EQ(manifest->entry->url, "https://x/l");
    EXPECT_EQ(manifest->entry->signature, "bGlu");
    // raw keeps the keys in the manifest's order, not sorted, so "version" comes first.
    EXPECT_EQ(manifest->raw.begin().key(), "version"); // the manifest's own key order
    EXPECT_EQ(manifest->raw["platforms"].size(), 2u);
}

TEST(Manifest, OffersNothingWhenThisPlatformHasNoEntry) {
    const auto manifest = parse_manifest(
        R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", linux_only);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_FALSE(manifest->entry);
    // notes and pub_date are optional, and absent ones stay empty instead of failing the parse.
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
}

// The setup program's own entry first, the plain one when the manifest has none.
TEST(Manifest, TakesTheFirstOfThePlatformsItHolds) {
    // The setup program's key is tried before the plain Windows key.
    const std::vector<std::string> nsis_first{"windows-x86_64-nsis", "windows-x86_64"};
    struct Case {
        const char* why;
        std::string platforms;
        std::string key; // empty: nothing offered
        std::string url;
    };
    const Case cases[] = {
        {"both entries", R"({"windows-x86_64":{"url":"plain","signature":"s"},
                            "windows-x86_64-nsis":{"url":"nsis","signature":"s"}})",
         "windows-x86_64-nsis", "nsis"},
        {"the plain entry only", R"({"windows-x86_64":{"url":"plain","signature":"s"}})", "windows-x86_64",
         "plain"},
        {"the setup program's entry only", R"({"windows-x86_64-nsis":{"url":"nsis","signature":"s"}})",
         "windows-x86_64-nsis", "nsis"},
        {"another platform's only", R"({"linux-x86_64":{"url":"l","signature":"s"}})", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case's platforms object is placed inside a manifest with a valid version.
        const auto manifest =
            parse_manifest(R"({"version":"0.3.0","platforms":)" + c.platforms + "}", nsis_first);
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_EQ(manifest->entry_key, c.key);
        // With no entry taken, both entry_key and the URL compare as empty.
        EXPECT_EQ(manifest->entry ? manifest->entry->url : "", c.url);
    }
    // The entry taken is checked as it stands, never passed over for the next one.
    const auto broken = parse_manifest(
        R"({"version":"0.3.0","platforms":{"windows-x86_64-nsis":{"url":"nsis"},
            "windows-x86_64":{"url":"plain","signature":"s"}}})",
        nsis_first);
    ASSERT_FALSE(broken);
    // The error names the entry that was taken, not the plain one that would have been valid.
    EXPECT_EQ(broken.error(), "a entrada \"windows-x86_64-nsis\" não tem o campo \"signature\"");
}

TEST(Manifest, SaysWhatIsWrongWithABrokenManifest) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"version":"0.3.0",)", "o conteúdo não é JSON válido"},
        // The parser would stop at the NUL and take what came before for the whole manifest.
        {"{\"version\":\"0.3.0\",\"platforms\":{}}\0junk"sv, "o conteúdo não é JSON válido"},
        {R"(["0.3.0"])", "o conteúdo não é um objeto JSON"},
        {R"({"platforms":{}})", "o manifesto não tem o campo \"version\""},
        {R"({"version":3,"platforms":{}})", "o manifesto tem um campo \"version\" que não é um texto"},
        {R"({"version":"v0.3","platforms":{}})", "a versão \"v0.3\" não é uma versão semântica"},
        {R"({"version":"0.3.0","notes":7,"platforms":{}})", "o campo \"notes\" não é um texto"},
        {R"({"version":"0.3.0","pub_date":{},"platforms":{}})", "o campo \"pub_date\" não é um texto"},
        {R"({"version":"0.3.0"})", "o manifesto não tem o campo \"platforms\""},
        {R"({"version":"0.3.0","platforms":[]})", "o campo \"platforms\" não é um objeto"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":"u"}})",
         "a entrada \"linux-x86_64\" não é um objeto"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "a entrada \"linux-x86_64\" não tem o campo \"url\""},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":""}}})",
         "a entrada \"linux-x86_64\" tem o campo \"signature\" vazio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto manifest = parse_manifest(c.text, linux_only);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), c.error);
    }
}

// What a hostile server may send: bounded in size and in depth before anything walks it.
TEST(Manifest, RefusesOneTooLargeOrTooDeep) {
    // Wraps a valid manifest around an "extra" field that holds the given JSON text.
    const auto with_extra = [](const std::string& extra) {
        return R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}},"extra":)" +
               extra + "}";
    };
    // arrays(3) gives "[[[]]]": depth nested empty arrays.
    const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deep = "o conteúdo aninha mais de 16 níveis de listas e objetos";
    struct Case {
        const char* why;
        std::string text;
        std::string error; // empty: accepted
    };
    // With a depth bound of 16, the outer object plus 15 arrays makes 16 levels and is accepted;
    // 16 arrays make 17 levels and are refused.
    const Case cases[] = {
        {"nested to the bound", with_extra(arrays(manifest_max_depth - 1)), ""},
        {"one level deeper", with_extra(arrays(manifest_max_depth)), deep},
        {"deep inside the entry",
         R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s","x":)" +
             arrays(manifest_max_depth) + "}}}",
         deep},
        {"100,000 levels", with_extra(arrays(100000)), deep},
        {"100,000 levels never closed", with_extra(std::string(100000, '[')), deep},
        {"exactly the size bound",
         with_extra('"' + std::string(manifest_max_bytes - with_extra("").size() - 2, 'n') + '"'), ""},
        {"a byte over the size bound",
         with_extra('"' + std::string(manifest_max_bytes - with_extra("").size() - 1, 'n') + '"'),
         "o manifesto passa de 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto manifest = parse_manifest(c.text, linux_only);
        if (c.error.empty()) {
            ASSERT_TRUE(manifest) << manifest.error();
            // The inputs hold no whitespace, so an accepted manifest dumps back to exactly its
            // input length, showing raw kept all of it.
            EXPECT_EQ(manifest->raw.dump().size(), c.text.size());
        } else {
            ASSERT_FALSE(manifest);
            EXPECT_EQ(manifest.error(), c.error);
        }
    }
}

} // namespace
} // namespace velkora::updater
