/*
 * Checks the page tables the shell serves, the test fixture's and the product's, against the files
 * the build wrote to disk. pages() pairs each table with its build folder, and each test loops
 * over both under a SCOPED_TRACE that names the page that failed. The tests expect three files in
 * a fixed order: entry page, script module, then style sheet. Each stored stream must decompress
 * to its built file, the script digest must be the SHA-256 of the served script, and the entry
 * page must name that digest as the script's integrity, the one hash the policy admits. Any other
 * path gets a 404.
 */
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

// Reads the whole file in binary mode, so it compares byte for byte with what the server returns,
// line endings included. A file that cannot be opened gives an empty string, and the comparison
// that uses it then fails.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One page under test: `why` labels the traces, `table` is what the server holds, and `folder` is
// the build output it must reproduce.
struct Page {
    const char* why;
    PageTable table;
    std::filesystem::path folder;
};

// Lists both pages, so every PageTable test below runs once on the fixture and once on the
// product's page. The two folders come from the build's *_PAGE_DIR definitions.
std::vector<Page> pages() {
    return {{"the test fixture", fixture_page_files(), VELKORA_FIXTURE_PAGE_DIR},
            {"the product's page", embedded_page_files(), VELKORA_PRODUCT_PAGE_DIR}};
}

TEST(PageTable, HoldsTheEntryPageAScriptModuleAndAStyleSheet) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        // This is an ASSERT rather than an EXPECT because the checks below index files[0] to
        // files[2] and need all three to exist.
        ASSERT_EQ(page.table.files.size(), 3u);
        EXPECT_EQ(page.table.files[0].path, "/index.html");
        EXPECT_EQ(page.table.files[0].content_type, "text/html");
        // Only the folder and the extension are fixed for the script; the test does not fix its
        // name beyond that.
        EXPECT_TRUE(page.table.files[1].path.starts_with("/assets/") &&
                    page.table.files[1].path.ends_with(".js"));
        EXPECT_EQ(page.table.files[1].content_type, "text/javascript");
        EXPECT_TRUE(page.table.files[2].path.starts_with("/assets/") &&
                    page.table.files[2].path.ends_with(".css"));
        EXPECT_EQ(page.table.files[2].content_type, "text/css");
    }
}

// The built entry page with its script's digest named as the script's integrity, which the page's
// policy requires of it.
std::string entry_with_integrity(const Page& page) {
    // The built file lacks the integrity attribute the served entry page carries, so the attribute
    // is added here before the two are compared.
    std::string entry = read_file(page.folder / "index.html");
    const std::string reference = "src=\"" + std::string(page.table.files[1].path) + "\"";
    // script_hash is quoted for the policy, as 'sha256-…'. substr(1, size - 2) drops both single
    // quotes and leaves the bare sha256-… value for the attribute.
    const std::string_view hash = page.table.script_hash;
    const auto at = entry.find(reference);
    // If the src reference is absent, the page is returned unchanged, and the stream test then
    // reports the mismatch.
    if (at != std::string::npos) {
        entry.insert(at + reference.size(),
                     " integrity=\"" + std::string(hash.substr(1, hash.size() - 2)) + "\"");
    }
    return entry;
}

TEST(PageTable, EachStreamDecompressesToExactlyTheBuiltFile) {
    for (const Page& page : pages()) {
        for (const EmbeddedFile& file : page.table.files) {
            SCOPED_TRACE(std::string(page.why) + ": " + std::string(file.path));
            const PageResponse served = serve_page_file(page.table, file.path);
            EXPECT_EQ(served.status, 200);
            EXPECT_EQ(served.content_type, file.content_type);
            // Only the entry page is compared with the version that carries the integrity
            // attribute. Other files are read from the folder with the leading slash dropped, so
            // /assets/x.js maps to folder/assets/x.js.
            EXPECT_EQ(served.body, file.path == "/index.html" ? entry_with_integrity(page)
                                                              : read_file(page.folder / file.path.substr(1)));
            // The stored Brotli stream may be at most 15 bytes larger than the body, which allows
            // framing overhead on small files that cannot shrink.
            EXPECT_LT(file.brotli.size(), served.body.size() + 16) << "stored compressed";
        }
    }
}

TEST(PageTable, DigestIsThatOfTheDecompressedScript) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        // files[1] is the script module, as the first test fixes.
        const std::string script = serve_page_file(page.table, page.table.files[1].path).body;
        const auto digest = testing::sha256(script);
        EXPECT_EQ(page.table.script_hash, "'sha256-" + testing::base64(digest) + "'");
        // The length is 53: 8 for the opening quote and the sha256- prefix, 44 for the base64 of a
        // 32-byte digest, and 1 for the closing quote.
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

TEST(PageTable, EntryPageNamesItsScriptWithTheDigestThePolicyAdmits) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.why);
        const std::string entry = serve_page_file(page.table, "/index.html").body;
        const std::string_view hash = page.table.script_hash;
        const std::string tag = "<script type=\"module\" crossorigin src=\"" +
                                std::string(page.table.files[1].path) + "\" integrity=\"" +
                                std::string(hash.substr(1, hash.size() - 2)) + "\"></script>";
        EXPECT_NE(entry.find(tag), std::string::npos) << entry;
        // The policy admits scripts only by this digest, so a served script whose bytes differ
        // from the hashed ones would be blocked by the page's content security policy.
        EXPECT_EQ(page_security_policy(page.table),
                  "default-src 'self'; script-src " + std::string(hash) +
                      "; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
    }
}

TEST(PageServer, AnswersAnyOtherPathWithNotFound) {
    const PageTable table = fixture_page_files();
    // Paths are matched exactly. There is no root fallback, no case folding, no stripping of a
    // trailing slash or a query, no trimming of blanks, and no collapsing of a doubled slash.
    for (const char* path : {"/", "", "index.html", "/INDEX.html", "/index.html/", "/index.htm",
                             "/index.html?x=1", "/assets/", "/assets/index-Fx7test1.js ", "//index.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(serve_page_file(table, path).status, 404);
    }
}

TEST(Sha256, MatchesAKnownDigest) {
    // Checks the test's own SHA-256 and base64 helpers against a known digest, so a failing digest
    // check above points at the table rather than at the helpers.
    EXPECT_EQ(testing::base64(testing::sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

} // namespace
} // namespace velkora::shell
