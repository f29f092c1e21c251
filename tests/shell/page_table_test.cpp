#include "fixture_page.hpp"
#include "helpers/base64_text.hpp"
#include "sha256.hpp"
#include "shell/page_server.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace velkora::shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Page {
    const char* why;
    PageTable table;
    std::filesystem::path folder;
};

std::vector<Page> pages() {
    return {{"the test fixture", fixture_page_files(), VELKORA_FIXTURE_PAGE_DIR},
            {"the product's page", embedded_page_files(), VELKORA_PRODUCT_PAGE_DIR}};
}

TEST(PageTable, HoldsTheEntryPageAScriptModuleAndAStyleSheet) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        ASSERT_EQ(page.table.files.size(), 3u);
        EXPECT_EQ(page.table.files[0].path, "/index.html");
        EXPECT_EQ(page.table.files[0].content_type, "text/html");
        EXPECT_TRUE(page.table.files[1].path.starts_with("/assets/") &&
                    page.table.files[1].path.ends_with(".js"));
        EXPECT_EQ(page.table.files[1].content_type, "text/javascript");
        EXPECT_TRUE(page.table.files[2].path.starts_with("/assets/") &&
                    page.table.files[2].path.ends_with(".css"));
        EXPECT_EQ(page.table.files[2].content_type, "text/css");
    }
}

TEST(PageTable, EachStreamDecompressesToExactlyTheBuiltFile) {
    for (const Page& page : pages()) {
        for (const EmbeddedFile& file : page.table.files) {
            SCOPED_TRACE(std::string(page.why) + ": " + std::string(file.path));
            const PageResponse served = serve_page_file(page.table, file.path);
            EXPECT_EQ(served.status, 200);
            EXPECT_EQ(served.content_type, file.content_type);
            EXPECT_EQ(served.body, read_file(page.folder / file.path.substr(1)));
            EXPECT_LT(file.brotli.size(), served.body.size() + 16) << "stored compressed";
        }
    }
}

TEST(PageTable, DigestIsThatOfTheDecompressedScript) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        const std::string script = serve_page_file(page.table, page.table.files[1].path).body;
        const auto digest = testing::sha256(script);
        EXPECT_EQ(page.table.script_hash, "'sha256-" + testing::base64(digest) + "'");
        EXPECT_EQ(page.table.script_hash.size(), 53u);
    }
}

TEST(PageTable, EntryPageIsPortugueseAndNamesTheOtherTwoFiles) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        const std::string entry = serve_page_file(page.table, "/index.html").body;
        EXPECT_NE(entry.find("<html lang=\"pt-BR\">"), std::string::npos);
        EXPECT_NE(entry.find("<title>Velkora</title>"), std::string::npos);
        EXPECT_NE(entry.find("<div id=\"root\"></div>"), std::string::npos);
        EXPECT_NE(entry.find(std::string(page.table.files[1].path)), std::string::npos);
        EXPECT_NE(entry.find(std::string(page.table.files[2].path)), std::string::npos);
    }
}

TEST(PageServer, AnswersAnyOtherPathWithNotFound) {
    const PageTable table = fixture_page_files();
    for (const char* path : {"/", "", "index.html", "/INDEX.html", "/index.html/", "/index.htm",
                             "/index.html?x=1", "/assets/", "/assets/index-Fx7test1.js ", "//index.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(serve_page_file(table, path).status, 404);
    }
}

TEST(Sha256, MatchesAKnownDigest) {
    EXPECT_EQ(testing::base64(testing::sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

} // namespace
} // namespace velkora::shell
