/*
 * Tests the Updater against the tests' own HTTP server, and a TLS one where redirects matter,
 * through check, download, download_and_install and install. Each test gets a scratch folder named
 * after it and settings whose install hook counts started installers instead of ending the
 * process, with short stall timeouts. check turns a manifest into a description carrying a rid
 * handle, which the other commands take; download reports Started, Progress and Finished events to
 * a callback and keeps the verified package in a private folder. The tests cover manifest and
 * package failures, signature and key checks made before fetching, size bounds, removal of earlier
 * packages, folder and file permissions on both platforms, the settings section reader and a real
 * install that ends the process.
 */
#include "base/base64.hpp"
#include "updater/fixtures.hpp"
#include "updater/minisign.hpp"
#include "updater/test_server.hpp"
#include "updater/tls_server.hpp"
#include "updater/updater.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#ifdef _WIN32
#include "platform/win32/admin_only.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>
#else
#include <sys/stat.h>
#endif

namespace velkora::updater {
namespace {

using testing::fixture;
using testing::Route;
using testing::TestServer;

constexpr const char* manifest_path = "/updates/latest.json";

#ifndef _WIN32
void set_environment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}
#endif

// Every manifest here carries the same notes and publication date; only the version and the
// platforms map change.
std::string manifest_text(const std::string& version, const Json& platforms) {
    Json manifest = Json::object();
    manifest["version"] = version;
    manifest["notes"] = "Correções e melhorias";
    manifest["pub_date"] = "2026-12-01T10:00:00Z";
    manifest["platforms"] = platforms;
    return to_json_text(manifest);
}

// One platform's entry: the package URL and its signature setting, taken as given.
Json entry(const std::string& url, const std::string& signature) {
    Json value = Json::object();
    value["url"] = url;
    value["signature"] = signature;
    return value;
}

// Per-test state: the scratch folder, the marker the test package writes, the server that check
// and download talk to, and how many installers the hook has seen.
class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Naming the folder after suite and test keeps each test apart from the others' leftovers.
        scratch_ = testing::fresh_scratch(std::string(info->test_suite_name()) + "." + info->name());
#ifdef _WIN32
        // Written by the installer in the folder it starts in: the update folder.
        marker_ = download_folder() / "installer-ran";
#else
        // The test package writes its marker at the path in this variable; on Windows it goes to
        // its working folder instead.
        marker_ = scratch_ / "installer-ran";
        set_environment("VELKORA_TEST_INSTALL_MARKER", marker_.string());
#endif
    }

    Settings settings() {
        Settings s;
        s.current_version = "0.2.0";
#ifdef _WIN32
        // The passive install mode, which the installer-run tests below see as the /P argument in
        // the marker.
        s.installer_arguments = *installer_arguments_for("passive");
#endif
        s.endpoints = {server_.url(manifest_path)};
        s.pubkey = fixture("good.pub.b64");
        s.download_folder = download_folder();
        // Counts where the product would end the process, so a test can assert whether, and how
        // often, an installer was started.
        s.after_installer_started = [this] { ++installers_started_; };
        // Short enough to wait for when a test's server stalls, long enough for a loaded machine.
        s.http.low_speed_window = std::chrono::seconds(2);
        s.manifest_total = std::chrono::seconds(20);
        return s;
    }

    // Offers version 9.0.0 for this platform: the package at /package, signed as `signature`.
    void publish(const std::string& signature, const std::string& package = fixture("package"),
                 bool chunked = false) {
        // Each call replaces both routes, so a test may publish again in a loop with another
        // signature or package.
        Json platforms = Json::object();
        platforms[std::string(this_platform)] = entry(server_.url("/package"), fixture(signature));
        server_.route(manifest_path, Route::ok(manifest_text("9.0.0", platforms)));
        // chunked_body sends no Content-Length, so Started then has no length to report.
        server_.route("/package", chunked ? Route::chunked_body(package) : Route::ok(package));
    }

    // Made by the updater with its parent: on Windows both must be the updater's own.
    std::filesystem::path download_folder() const {
        return scratch_ / "private" / "updates";
    }

    // The error_code form gives an empty list when the folder does not exist yet, as before any
    // download, instead of throwing.
    std::vector<std::filesystem::path> files_in_download_folder() const {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(download_folder(), ignored)) {
            files.push_back(item.path());
        }
        return files;
    }

    TestServer server_;
    std::filesystem::path scratch_;
    std::filesystem::path marker_;
    int installers_started_ = 0;
};

// The signature file with its algorithm bytes changed from "ED" to minisign's legacy "Ed": the
// global signature does not cover them.
std::string relabelled_legacy(const std::string& setting) {
    // The setting is Base64 of the whole signature file; its second line is itself Base64 of the
    // signature bytes, which open with the two algorithm bytes.
    const auto file = decode_base64(setting);
    std::string text(file->begin(), file->end());
    const std::size_t start = text.find('\n') + 1;
    const std::size_t end = text.find('\n', start);
    const auto payload = decode_base64(text.substr(start, end - start));
    std::string bytes(payload->begin(), payload->end());
    // Only the second algorithm byte changes, 'D' to 'd'; the bytes after it stay as they were.
    bytes[1] = 'd';
    // Both layers are encoded again, and the text before and after the signature line is kept byte
    // for byte.
    return testing::base64(text.substr(0, start) + testing::base64(bytes) + text.substr(end));
}

bool minisign_key_is_valid(const std::string& setting) {
    return minisign::parse_public_key(setting).has_value();
}

// Records a failed check as a test failure and returns 0, which the checks shown never hand out
// since handles start at 1, so the command that follows fails on the handle rather than reading an
// absent rid.
std::uint64_t rid_of(const CommandResult<Json>& checked) {
    EXPECT_TRUE(checked && checked->is_object()) << (checked ? to_json_text(*checked) : checked.error().text);
    return checked && checked->is_object() ? (*checked)["rid"].get<std::uint64_t>() : 0;
}

// The other platform's entry must be ignored; only this platform's entry decides what check
// describes.
TEST_F(UpdaterTest, CheckDescribesANewerVersionOfferedForThisPlatform) {
    Json platforms = Json::object();
    platforms["other-platform"] = entry("http://127.0.0.1:1/x", "eA==");
    platforms[std::string(this_platform)] = entry(server_.url("/package"), "c2lnbmF0dXJl");
    const std::string text = manifest_text("0.3.0", platforms);
    server_.route(manifest_path, Route::ok(text));

    // A new Updater hands out handles from 1, as the expected rid shows.
    Updater updater(settings());
    const auto first = updater.check();
    ASSERT_TRUE(first) << first.error().text;
    Json expected = Json::object();
    expected["rid"] = 1;
    expected["currentVersion"] = "0.2.0";
    expected["version"] = "0.3.0";
    expected["date"] = "2026-12-01T10:00:00Z";
    expected["body"] = "Correções e melhorias";
    // rawJson is the whole manifest as parsed, the other platform's entry included.
    expected["rawJson"] = *parse_json(text);
    EXPECT_EQ(to_json_text(*first), to_json_text(expected)); // keys in this order too
    // Each check hands out a new handle.
    EXPECT_EQ(rid_of(updater.check()), 2u);
}

// Only a strictly newer version with an entry for this platform counts: as in semantic versioning,
// 0.2.0-rc.1 ranks below 0.2.0, and build metadata is ignored, so 0.2.0+build.7 equals it.
TEST_F(UpdaterTest, CheckAnswersNullWhenNothingNewerIsOfferedForThisPlatform) {
    struct Case {
        const char* why;
        const char* version;
        bool has_entry;
    };
    const Case cases[] = {
        {"the same version", "0.2.0", true},
        {"an older version", "0.1.9", true},
        {"a pre-release of the same version", "0.2.0-rc.1", true},
        {"the same version with build metadata", "0.2.0+build.7", true},
        {"a newer version without an entry for this platform", "0.3.0", false},
    };
    // One Updater for every case: each check fetches the manifest again, so replacing the route
    // between cases changes what it sees.
    Updater updater(settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Json platforms = Json::object();
        platforms[c.has_entry ? std::string(this_platform) : "other-platform"] = entry("http://x/p", "c2ln");
        server_.route(manifest_path, Route::ok(manifest_text(c.version, platforms)));
        // A null description, not an error, is the answer for "nothing to install".
        const auto checked = updater.check();
        ASSERT_TRUE(checked) << checked.error().text;
        EXPECT_TRUE(checked->is_null());
    }
}

TEST_F(UpdaterTest, CheckFailsWithAClearTextWhenTheManifestCannotBeHad) {
    struct Case {
        const char* why;
        std::optional<Route> route; // none: no manifest at all (404)
        std::string endpoint;       // empty: the test server's manifest path
        std::string error;
    };
    // A port with nothing listening, for the connection failure case.
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(TestServer::closed_port()) + manifest_path;
    // Texts ending in '(' are prefixes: the part in parentheses carries the transport's own
    // detail, which varies; the others are whole texts.
    const Case cases[] = {
        {"not found", std::nullopt, "",
         "Falha ao baixar o manifesto de atualização: o servidor respondeu com o status HTTP 404."},
        {"server error", Route::with(500, "{}"), "",
         "Falha ao baixar o manifesto de atualização: o servidor respondeu com o status HTTP 500."},
        {"broken JSON", Route::ok(R"({"version": "0.3.0", "platforms": )"), "",
         "O manifesto de atualização é inválido: o conteúdo não é JSON válido."},
        {"entry without a signature",
         Route::ok(R"({"version":"0.3.0","platforms":{")" + std::string(this_platform) +
                   R"(":{"url":"http://x"}}})"),
         "",
         "O manifesto de atualização é inválido: a entrada \"" + std::string(this_platform) +
             "\" não tem o campo \"signature\"."},
        {"no server listening", std::nullopt, closed,
         "Falha ao baixar o manifesto de atualização: não foi possível conectar ao servidor ("},
        {"a server that takes the request and never answers", Route::stalling(false), "",
         "Falha ao baixar o manifesto de atualização: o servidor não respondeu a tempo ("},
        {"a server that stalls after the head", Route::stalling(true), "",
         "Falha ao baixar o manifesto de atualização: o servidor não respondeu a tempo ("},
        {"over 1 MiB, announced", Route::ok(std::string(manifest_max_bytes + 1, ' ')), "",
         "O manifesto de atualização é inválido: o manifesto passa de 1 MiB."},
        {"over 1 MiB, streamed", Route::chunked_body(std::string(3 * manifest_max_bytes, ' ')), "",
         "O manifesto de atualização é inválido: o manifesto passa de 1 MiB."},
        {"an extra member of 100,000 nested arrays",
         Route::ok(R"({"version":"9.0.0","platforms":{},"extra":)" + std::string(100000, '[') +
                   std::string(100000, ']') + "}"),
         "",
         "O manifesto de atualização é inválido: o conteúdo aninha mais de 16 níveis de listas e objetos."},
    };
    // A case without a route leaves the manifest path as it was: unset for the first case, which
    // gives the 404, and unused by the closed-port case, whose endpoint points elsewhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.route) {
            server_.route(manifest_path, *c.route);
        }
        Settings s = settings();
        if (!c.endpoint.empty()) {
            s.endpoints = {c.endpoint};
        }
        Updater updater(std::move(s));
        const auto checked = updater.check();
        ASSERT_FALSE(checked);
        // Comparing only the first c.error.size() characters lets the prefix texts match whatever
        // detail follows.
        EXPECT_EQ(checked.error().text.substr(0, c.error.size()), c.error);
    }
}

// A 302 to another path on the same server is followed; the handle shows that the manifest behind
// it, offering 0.2.1 over 0.2.0, was read.
TEST_F(UpdaterTest, CheckFollowsARedirectToTheManifest) {
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(server_.url("/package"), "c2ln");
    server_.route(manifest_path, Route::redirect(302, server_.url("/moved.json")));
    server_.route("/moved.json", Route::ok(manifest_text("0.2.1", platforms)));
    Updater updater(settings());
    EXPECT_EQ(rid_of(updater.check()), 1u);
}

// Runs once with a Content-Length and once chunked without one, with a fresh Updater each time
// since publish replaces the routes.
TEST_F(UpdaterTest, DownloadReportsProgressInOrderWithAndWithoutAContentLength) {
    const std::string package = fixture("package");
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked, no Content-Length" : "with Content-Length");
        publish("good.sig.b64", package, chunked);
        Updater updater(settings());
        const std::uint64_t rid = rid_of(updater.check());
        std::vector<Json> events;
        const auto downloaded =
            updater.download(rid, [&](const Json& message) { events.push_back(message); });
        ASSERT_TRUE(downloaded) << downloaded.error().text;

        ASSERT_GE(events.size(), 4u) << "Started, more than one Progress, Finished";
        Json started = Json::object();
        started["event"] = "Started";
        started["data"] = Json::object();
        // Started carries contentLength only when the server announced one; chunked, its data is
        // an empty object.
        if (!chunked) {
            started["data"]["contentLength"] = package.size();
        }
        EXPECT_EQ(to_json_text(events.front()), to_json_text(started));
        EXPECT_EQ(to_json_text(events.back()), R"({"event":"Finished"})");
        std::uint64_t received = 0;
        // Everything between the first and the last event is a Progress whose data holds only a
        // positive chunkLength; the lengths add up to the package, e.g. 8192, 8192 and 1000 for a
        // package of 17384 bytes.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i]["event"], "Progress");
            ASSERT_EQ(events[i]["data"].size(), 1u);
            const auto length = events[i]["data"]["chunkLength"].get<std::uint64_t>();
            EXPECT_GT(length, 0u);
            received += length;
        }
        EXPECT_EQ(received, package.size());
        // download alone never starts an installer.
        EXPECT_EQ(installers_started_, 0);
    }
}

TEST_F(UpdaterTest, RefusesABadPackageOrSignatureAndRunsNothing) {
    struct Case {
        const char* why;
        const char* signature;
        const char* package;
        std::string error;
    };
    // Three ways the minisign check fails once the package is fetched, each with its own text: a
    // changed package, another key, and an altered trusted comment.
    const Case cases[] = {
        {"one byte of the package changed", "good.sig.b64", "package.tampered",
         "A assinatura da atualização não confere com o pacote baixado."},
        {"signed with another key", "other.sig.b64", "package",
         "A atualização foi assinada com outra chave, não com a chave de atualização do Velkora."},
        {"trusted comment tampered with", "comment.sig.b64", "package",
         "O comentário confiável da assinatura da atualização foi alterado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        publish(c.signature, fixture(c.package));
        Updater updater(settings());
        const std::uint64_t rid = rid_of(updater.check());
        // download_and_install stops at verification, so the hook, the marker and the folder all
        // show whether anything got past it.
        const auto result = updater.download_and_install(rid, [](const Json&) {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        // Nothing started, nothing ran, nothing left behind; install has nothing to run either.
        EXPECT_EQ(installers_started_, 0);
        EXPECT_FALSE(std::filesystem::exists(marker_));
        EXPECT_TRUE(files_in_download_folder().empty());
        const auto installed = updater.install(rid);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text, "A atualização " + std::to_string(rid) + " ainda não foi baixada.");
    }
}

TEST_F(UpdaterTest, RefusesAMalformedSignatureOrKeyBeforeFetchingThePackage) {
    // Each case is refused from the signature or key text alone; the package URL is /never, and
    // requests for it are counted once all cases have run.
    const std::string legacy = "A assinatura da atualização está no formato antigo de minisign (\"Ed\"), que "
                               "não é aceito; o pacote precisa ser assinado no formato atual (\"ED\").";
    struct Case {
        const char* why;
        std::string signature;
        std::string pubkey;
        std::string error;
    };
    const Case cases[] = {
        {"signature that is not Base64", "not base64!", fixture("good.pub.b64"),
         "A assinatura da atualização está malformada: o texto não é Base64."},
        {"signature file of one line", testing::base64("untrusted comment: x\n"), fixture("good.pub.b64"),
         "A assinatura da atualização está malformada: o arquivo não tem as quatro linhas de comentário, "
         "assinatura, comentário confiável e assinatura global."},
        {"built-in key that is not a key", fixture("good.sig.b64"),
         testing::base64("untrusted comment: x\nRWQ=\n"),
         "A chave pública de atualização é inválida: a chave não tem 42 bytes em Base64."},
        // Verified as legacy, the relabelled signature would pass the package's hash off as a package.
        {"a release's signature relabelled as legacy", relabelled_legacy(fixture("good.sig.b64")),
         fixture("good.pub.b64"), legacy},
        {"a legacy signature of the package", fixture("legacy.sig.b64"), fixture("good.pub.b64"), legacy},
        {"a trusted comment over 1024 bytes", fixture("comment_over_cap.sig.b64"), fixture("good.pub.b64"),
         "A assinatura da atualização está malformada: o comentário confiável passa de 1024 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Json platforms = Json::object();
        platforms[std::string(this_platform)] = entry(server_.url("/never"), c.signature);
        server_.route(manifest_path, Route::ok(manifest_text("9.0.0", platforms)));
        Settings s = settings();
        s.pubkey = c.pubkey;
        Updater updater(std::move(s));
        // The checked settings use the case's key, so a bad key surfaces here, at
        // download_and_install, not at check.
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(installers_started_, 0);
    }
    // Across all cases the package URL was never requested, so every refusal came before the
    // fetch.
    const auto asked = server_.requested();
    EXPECT_EQ(std::ranges::count(asked, std::string("/never")), 0);
}

// On a 404 for the package no event at all reaches the callback, and nothing is left in the
// folder.
TEST_F(UpdaterTest, DownloadFailsWithAClearTextWhenThePackageIsMissing) {
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(server_.url("/missing"), fixture("good.sig.b64"));
    server_.route(manifest_path, Route::ok(manifest_text("9.0.0", platforms)));
    Updater updater(settings());
    std::vector<Json> events;
    const auto result =
        updater.download(rid_of(updater.check()), [&](const Json& message) { events.push_back(message); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "Falha ao baixar o pacote de atualização: o servidor respondeu com o status HTTP 404.");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(files_in_download_folder().empty());
}

// Both stalls must end within the settings' two-second low-speed window, with no partial file left
// behind.
TEST_F(UpdaterTest, DownloadGivesUpOnAStalledPackageAndLeavesNothingBehind) {
    for (const bool after_head : {false, true}) {
        SCOPED_TRACE(after_head ? "stalls after the head" : "never answers");
        publish("good.sig.b64");
        server_.route("/package", Route::stalling(after_head));
        Updater updater(settings());
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().text.starts_with(
            "Falha ao baixar o pacote de atualização: o servidor não respondeu a tempo ("))
            << result.error().text;
        EXPECT_TRUE(files_in_download_folder().empty());
        EXPECT_EQ(installers_started_, 0);
    }
}

// Over the bound, announced or streamed, the download stops there: nothing past it is written
// and nothing is kept.
TEST_F(UpdaterTest, StopsADownloadOverTheSizeBound) {
    // package_max is set to this bound in every case; the last line checks the default bound
    // apart.
    constexpr std::uint64_t bound = 1024 * 1024;
    const std::string too_large = "O pacote de atualização é inválido: o pacote passa de 1 MiB.";
    struct Case {
        const char* why;
        Route route;
        std::string error;
    };
    // Whether the size is announced or only counted while streaming, one byte over is refused with
    // the size text; exactly the bound passes the size check and reaches the signature check,
    // which fails since the bytes are not the signed package.
    const Case cases[] = {
        {"announced one byte over", Route::ok(std::string(bound + 1, 'x')), too_large},
        {"streamed without a length, far over", Route::chunked_body(std::string(8 * bound, 'x')), too_large},
        {"streamed, one byte over", Route::chunked_body(std::string(bound + 1, 'x')), too_large},
        {"exactly the bound: fetched whole, then refused by its signature",
         Route::chunked_body(std::string(bound, 'x')),
         "A assinatura da atualização não confere com o pacote baixado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        publish("good.sig.b64");
        server_.route("/package", c.route);
        Settings s = settings();
        s.package_max = bound;
        Updater updater(std::move(s));
        std::uint64_t written = 0;
        // Sums the reported chunk lengths, which must stay within the bound even when the body is
        // eight times larger.
        const auto result = updater.download_and_install(rid_of(updater.check()), [&](const Json& message) {
            if (message["event"] == "Progress") {
                written += message["data"]["chunkLength"].get<std::uint64_t>();
            }
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        // The reports never pass the bound, so nothing beyond it was written.
        EXPECT_LE(written, bound);
        EXPECT_TRUE(files_in_download_folder().empty());
        EXPECT_EQ(installers_started_, 0);
    }
    EXPECT_EQ(Settings{}.package_max, 256u * 1024 * 1024) << "the product's bound";
}

TEST(UpdaterPlatforms, TheSetupProgramsOwnEntryComesBeforeThePlainOne) {
    // For the Nsis installer type the "-nsis" entry for this platform is tried before the plain
    // one; with no installer type, only the plain entry.
    EXPECT_EQ(platforms_for(platform::InstallerType::Nsis),
              (std::vector<std::string>{std::string(this_platform) + "-nsis", std::string(this_platform)}));
    EXPECT_EQ(platforms_for(platform::InstallerType::None),
              std::vector<std::string>{std::string(this_platform)});
}

// A program that the setup program installed downloads the setup program's own package.
TEST_F(UpdaterTest, DownloadsTheEntryOfTheFirstPlatformTheManifestHolds) {
    // The plain entry points at /plain, which has no route; the exact list of requests shows the
    // updater took the -nsis entry, first in settings.platforms, and never asked for /plain.
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(server_.url("/plain"), fixture("good.sig.b64"));
    platforms[std::string(this_platform) + "-nsis"] = entry(server_.url("/package"), fixture("good.sig.b64"));
    server_.route(manifest_path, Route::ok(manifest_text("9.0.0", platforms)));
    server_.route("/package", Route::ok(fixture("package")));
    Settings s = settings();
    s.platforms = platforms_for(platform::InstallerType::Nsis);
    Updater updater(std::move(s));
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    EXPECT_EQ(server_.requested(), (std::vector<std::string>{manifest_path, "/package"}));
}

TEST(UpdaterInstall, SaysSoWhenTheElevationRequestIsDeclined) {
    // A declined elevation gets its own sentence; any other start failure gets a general one
    // followed by the OS error's message.
    EXPECT_EQ(installer_start_failure(platform::OsError{"ShellExecuteExW", platform::elevation_declined}),
              "O instalador da atualização não foi iniciado: a permissão de administrador foi recusada.");
    const platform::OsError missing{"CreateProcessW", platform::win_error::file_not_found};
    EXPECT_EQ(installer_start_failure(missing),
              "Não foi possível iniciar o instalador da atualização: " + missing.message());
}

// The setup program of an earlier package has run by the time of the next download: that package
// goes. (Planted by the test in the folder that the updater holds: under Wine a folder of an earlier
// run always goes aside whole, since Wine reads back no descriptor of the updater's making.)
TEST_F(UpdaterTest, DeletesEarlierPackagesBeforeTheNextDownload) {
    // The first package stays held by this run; the planted file has a package's name but is not
    // held, so the second download deletes it, while notes.txt has no such name and stays.
    publish("good.sig.b64");
    Updater updater(settings());
    const std::uint64_t first = rid_of(updater.check());
    // The first download makes the folder, so the files can be planted in it.
    ASSERT_TRUE(updater.download(first, [](const Json&) {}));
    const std::filesystem::path earlier = download_folder() / "velkora-update-0123456789abcdef.exe";
    const std::filesystem::path unrelated = download_folder() / "notes.txt";
    testing::write_file(earlier, "an earlier run's package");
    testing::write_file(unrelated, "kept");

    const std::uint64_t second = rid_of(updater.check());
    ASSERT_TRUE(updater.download(second, [](const Json&) {}));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_TRUE(std::filesystem::exists(unrelated)) << "a file of another name stays";
    EXPECT_EQ(files_in_download_folder().size(), 3u) << "this run's two held packages and the other file";
    ASSERT_TRUE(updater.install(first)) << "a package this run holds is kept for its install";
}

#ifndef _WIN32
// The next run's download: the package that the last run's installer started from goes.
TEST_F(UpdaterTest, DeletesThePackageOfTheLastRunAtTheNextDownload) {
    // The last run's Updater is destroyed at the end of this block after its install, leaving its
    // package on disk; the next run's download removes it, so the folder again holds one file,
    // under another name.
    publish("good.sig.b64");
    {
        Updater last(settings());
        const std::uint64_t rid = rid_of(last.check());
        ASSERT_TRUE(last.download(rid, [](const Json&) {}));
        ASSERT_TRUE(last.install(rid));
    }
    const auto before = files_in_download_folder();
    ASSERT_EQ(before.size(), 1u);
    Updater next(settings());
    ASSERT_TRUE(next.download(rid_of(next.check()), [](const Json&) {}));
    const auto after = files_in_download_folder();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}
#endif

#ifndef _WIN32
// The endpoint is https; a redirect to plain http, for the manifest or the package, is not taken.
TEST_F(UpdaterTest, StaysOnTlsThroughRedirects) {
    // The TLS server's certificate is trusted through the settings; the plain server holds the
    // real manifest and package, so any request reaching it would show that a redirect was taken.
    testing::TlsServer tls(scratch_ / "tls");
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(tls.url("/package"), fixture("good.sig.b64"));
    const std::string manifest = manifest_text("9.0.0", platforms);
    server_.route(manifest_path, Route::ok(manifest));
    server_.route("/package", Route::ok(fixture("package")));
    Settings s = settings();
    s.http.trusted_certificates = tls.certificate();
    s.endpoints = {tls.url(manifest_path)};

    // First the https manifest redirects to the plain copy: check must fail with a transfer error.
    tls.route(manifest_path, 302, "", server_.url(manifest_path));
    const auto refused = Updater(s).check();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with(
        "Falha ao baixar o manifesto de atualização: a transferência falhou ("))
        << refused.error().text;

    // Then the manifest is served over TLS and only the package redirects to plain http: download
    // fails the same way and leaves no file.
    tls.route(manifest_path, 200, manifest);
    tls.route("/package", 302, "", server_.url("/package"));
    Updater updater(s);
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().text.starts_with(
        "Falha ao baixar o pacote de atualização: a transferência falhou ("))
        << downloaded.error().text;
    EXPECT_TRUE(files_in_download_folder().empty());
    EXPECT_TRUE(server_.requested().empty()) << "nothing asked of the plain http server";
}
#endif

#ifdef _WIN32
// WinHTTP's redirect policy: from https, a redirect to plain http is not taken, for the manifest
// or the package. Each server answers one connection (see TlsServer); the manifest fetched over
// https shows that the throw-away certificate is trusted.
TEST_F(UpdaterTest, StaysOnTlsThroughRedirects) {
    const std::string refused = "a transferência falhou (";
    {
        testing::TlsServer tls(scratch_ / "tls-manifest-redirect");
        tls.route(manifest_path, 302, "", server_.url(manifest_path));
        Settings s = settings();
        s.endpoints = {tls.url(manifest_path)};
        const auto checked = Updater(std::move(s)).check();
        ASSERT_FALSE(checked);
        EXPECT_TRUE(
            checked.error().text.starts_with("Falha ao baixar o manifesto de atualização: " + refused))
            << checked.error().text;
    }
    // Here the manifest comes over TLS from one server and only the package URL, on a second one,
    // redirects to plain http.
    testing::TlsServer manifest(scratch_ / "tls-manifest");
    testing::TlsServer package(scratch_ / "tls-package");
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(package.url("/package"), fixture("good.sig.b64"));
    manifest.route(manifest_path, 200, manifest_text("9.0.0", platforms));
    package.route("/package", 302, "", server_.url("/package"));
    server_.route("/package", Route::ok(fixture("package")));
    Settings s = settings();
    s.endpoints = {manifest.url(manifest_path)};
    Updater updater(std::move(s));
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().text.starts_with("Falha ao baixar o pacote de atualização: " + refused))
        << downloaded.error().text;
    EXPECT_NE(downloaded.error().text.find("12156"), std::string::npos) << "ERROR_WINHTTP_REDIRECT_FAILED";
    EXPECT_TRUE(files_in_download_folder().empty());
    EXPECT_TRUE(server_.requested().empty()) << "nothing asked of the plain http server";
}
#endif

// Handle 7 was never handed out, since no check ran; download and install answer with the same
// unknown-handle text.
TEST_F(UpdaterTest, CommandsNameTheirUpdateByTheHandleFromCheck) {
    Updater updater(settings());
    EXPECT_EQ(updater.download(7, [](const Json&) {}).error().text,
              "Nenhuma atualização tem o identificador 7.");
    EXPECT_EQ(updater.install(7).error().text, "Nenhuma atualização tem o identificador 7.");
}

TEST_F(UpdaterTest, KeepsTheVerifiedPackageInAPrivateFolderUnderARandomName) {
    publish("good.sig.b64");
    Updater updater(settings());
    ASSERT_TRUE(updater.download(rid_of(updater.check()), [](const Json&) {}));
    const auto files = files_in_download_folder();
    ASSERT_EQ(files.size(), 1u);
    // The kept file holds the package exactly as served.
    EXPECT_EQ(testing::read_file(files[0]), fixture("package"));
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("velkora-update-")) << name;
    // The random part after the prefix is at least 32 characters long.
    EXPECT_GE(name.size(), std::string("velkora-update-").size() + 32);
#ifndef _WIN32
    struct stat folder {};
    ASSERT_EQ(lstat(download_folder().c_str(), &folder), 0);
    // The update folder is 0700, closed to group and others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat package {};
    ASSERT_EQ(lstat(files[0].c_str(), &package), 0);
    EXPECT_EQ(package.st_mode & 0777, 0700u) << "executable by the user only, once verified";
#endif
}

#ifndef _WIN32
TEST_F(UpdaterTest, KeepsPackagesInTheUsersCacheFolderByDefault) {
    publish("good.sig.b64");
    // XDG_CACHE_HOME points into the scratch folder, and an empty download_folder makes the
    // updater use its default folder under that cache.
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    Settings s = settings();
    s.download_folder.clear();
    Updater updater(std::move(s));
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    // Restored before any assertion, since a failing ASSERT returns at once and would leave the
    // variable pointing into this test's scratch folder.
    saved != nullptr ? setenv("XDG_CACHE_HOME", previous.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    const std::filesystem::path folder = scratch_ / "cache" / "velkora" / "updates";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The default folder holds the one package.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}
#endif

#ifndef _WIN32
TEST_F(UpdaterTest, RefusesADownloadFolderThatOthersCouldTamperWith) {
    publish("good.sig.b64");
    const std::filesystem::path elsewhere = scratch_ / "elsewhere";
    // The target of the symlink case, 0700; it must end empty, showing nothing was written through
    // the link.
    std::filesystem::create_directory(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* why;
        std::function<void(const std::filesystem::path&)> make;
    };
    // A symlink, a folder others may enter and a plain file: each is refused with a text naming
    // the folder, and no installer starts.
    const Case cases[] = {
        {"a link to a folder",
         [&](const auto& p) { std::filesystem::create_directory_symlink(elsewhere, p); }},
        {"a folder others may enter",
         [](const auto& p) {
             std::filesystem::create_directory(p);
             chmod(p.c_str(), 0755);
         }},
        {"a file", [](const auto& p) { testing::write_file(p, "x"); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new path per case, so no case builds on another's leftover.
        const std::filesystem::path folder = scratch_ / ("folder" + std::to_string(index++));
        c.make(folder);
        Settings s = settings();
        s.download_folder = folder;
        Updater updater(std::move(s));
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().text.starts_with("A pasta das atualizações " + folder.string() +
                                                    " não pode ser usada: "))
            << result.error().text;
        EXPECT_EQ(installers_started_, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}
#endif

#ifdef _WIN32
// Reads the owner and DACL of a file or folder as SDDL text, or a placeholder when they cannot be
// read or converted; both buffers come from the system and go back with LocalFree.
std::wstring sddl_of(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"<unreadable>";
    }
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text != nullptr ? text : L"<unconvertible>";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// The elevated installer starts from a file that nobody else could write to or swap since its check.
TEST_F(UpdaterTest, KeepsThePackageAdminOnlyAndHeldAgainstWritingUntilItsInstallerStarts) {
    publish("good.sig.b64");
    Updater updater(settings());
    const std::uint64_t rid = rid_of(updater.check());
    // After download, before install: the folder and package must already be closed to others.
    ASSERT_TRUE(updater.download(rid, [](const Json&) {}));
    const auto files = files_in_download_folder();
    ASSERT_EQ(files.size(), 1u);
    // Windows shows the descriptor as made; Wine maps it onto the folder's Unix mode and shows what
    // that mode allows: either way, nothing for Everyone, Users or Authenticated Users.
    for (const auto& folder : {download_folder(), download_folder().parent_path()}) {
        const std::wstring sddl = sddl_of(folder);
        // The exact text is checked only when the owner reads back as BA; the check for other
        // principals' entries applies either way.
        if (sddl.starts_with(L"O:BA")) {
            EXPECT_EQ(sddl, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)") << folder.string();
        }
        for (const wchar_t* others : {L";;;WD)", L";;;BU)", L";;;AU)"}) {
            EXPECT_EQ(sddl.find(others), std::wstring::npos) << folder.string();
        }
    }

    // Even asking for write access with every share mode fails with a sharing violation, so
    // whatever holds the package open does not share writing; deleting or renaming it fails too.
    const HANDLE writer =
        CreateFileW(files[0].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
    EXPECT_FALSE(DeleteFileW(files[0].c_str()));
    EXPECT_FALSE(MoveFileW(files[0].c_str(), (scratch_ / "swapped.exe").c_str()));
    EXPECT_EQ(testing::read_file(files[0]), fixture("package")) << "reading stays allowed";

    // What a user could have put into the program's environment never reaches the installer.
    SetEnvironmentVariableW(L"COR_PROFILER_PATH", L"C:\\Users\\Public\\profiler.dll");
    ASSERT_TRUE(updater.install(rid));
    SetEnvironmentVariableW(L"COR_PROFILER_PATH", nullptr);
    EXPECT_EQ(installers_started_, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The marker is complete once it holds a newline; polling stops there or after 30 seconds.
    while (testing::read_file(marker_).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Found in the update folder, the installer's working folder.
    EXPECT_EQ(testing::read_file(marker_), "ran /P\n");
    // The test package records the environment it started with: PATH must be there, while the
    // variable set above, any variable with the program's prefix and APPDATA must not.
    const std::string environment = testing::read_file(download_folder() / "installer-environment");
    EXPECT_NE(environment.find("\nPATH="), std::string::npos) << environment;
    for (const char* name : {"\nCOR_PROFILER_PATH=", "\nVELKORA_", "\nAPPDATA="}) {
        EXPECT_EQ(environment.find(name), std::string::npos) << name << " in\n" << environment;
    }
}

// The folders under `root` whose names begin with `prefix`.
std::vector<std::filesystem::path> folders_named(const std::filesystem::path& root,
                                                 const std::wstring& prefix) {
    // Only direct children of root, and only folders.
    std::vector<std::filesystem::path> found;
    for (const auto& item : std::filesystem::directory_iterator(root)) {
        if (item.is_directory() && item.path().filename().wstring().starts_with(prefix)) {
            found.push_back(item.path());
        }
    }
    return found;
}

// A new file made inside the folder that `folder` is a handle of, wherever that folder now is.
bool create_file_through(HANDLE folder, const wchar_t* name) {
    // NtCreateFile with a root handle resolves the name inside the folder the handle refers to,
    // not through a path, so after a move the file lands in the folder's new place; FILE_CREATE
    // fails on an existing name, and a negative status is a failure.
    UNICODE_STRING text{};
    RtlInitUnicodeString(&text, name);
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, 0, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    if (NtCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                     0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                     0) < 0) {
        return false;
    }
    CloseHandle(file);
    return true;
}

// Made first by an unelevated program, with files planted inside and a handle kept open on it, the
// folder is neither used nor refused: it goes aside with what it holds, and a fresh one is made.
// (Wine reads back no owner or DACL of its own making; the decision on a descriptor that reads
// back is tested on its own below.)
TEST_F(UpdaterTest, MovesAsideAnUpdateFolderMadeBeforeIt) {
    publish("good.sig.b64");
    // Made by the test, not the updater, with a file named like a package inside.
    const std::filesystem::path planted = download_folder() / "velkora-update-planted.exe";
    std::filesystem::create_directories(download_folder());
    testing::write_file(planted, "planted");
    // Opened before any check, as an unelevated program could: it keeps what it was granted.
    const platform::win32::unique_file_handle kept(
        CreateFileW(download_folder().c_str(), FILE_ADD_FILE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(kept);

    // The updater must neither use nor refuse the folder it did not make: the download succeeds,
    // into a fresh folder holding the package alone.
    Updater updater(settings());
    const std::uint64_t rid = rid_of(updater.check());
    const auto downloaded = updater.download(rid, [](const Json&) {});
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    const auto files = files_in_download_folder();
    ASSERT_EQ(files.size(), 1u) << "the package alone, nothing planted";
    EXPECT_EQ(testing::read_file(files[0]), fixture("package"));

    // The scratch folder's "private" child, made by the test, went aside whole under a name
    // starting with "private.untrusted-", the planted file inside.
    const auto aside = folders_named(download_folder().parent_path().parent_path(), L"private.untrusted-");
    ASSERT_EQ(aside.size(), 1u) << "the parent, made by the test too, went aside with its contents";
    EXPECT_EQ(testing::read_file(aside[0] / "updates" / planted.filename()), "planted");
    // What the handle kept from before can still add lands in the folder moved aside.
    ASSERT_TRUE(create_file_through(kept.get(), L"added-later.exe"));
    EXPECT_TRUE(std::filesystem::exists(aside[0] / "updates" / "added-later.exe"));
    // The new update folder is untouched by what went through the old handle.
    EXPECT_EQ(files_in_download_folder().size(), 1u);

    // The package in the fresh folder is the one install starts.
    ASSERT_TRUE(updater.install(rid));
    EXPECT_EQ(installers_started_, 1);
}

// The decision that Wine cannot show through a real folder: what a folder's handle reads back.
TEST(AdminOnlyFolder, AcceptsExactlyTheAdministratorsOwnDescriptorOnARealFolder) {
    // Going by the cases, a descriptor is accepted only when BA owns it, its DACL is protected,
    // and it holds exactly one allow entry each for SY and BA, full access, inherited by files and
    // folders and not itself inherited, in either order; the attributes must show a directory that
    // is not a reparse point, hidden or not.
    constexpr DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    struct Case {
        const wchar_t* sddl;
        DWORD attributes;
        bool accepted;
    };
    const Case cases[] = {
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, true},
        {L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", folder, true}, // another order, auto-inherited mark
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder | FILE_ATTRIBUTE_HIDDEN, true},
        // A link, a file.
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder | FILE_ATTRIBUTE_REPARSE_POINT, false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", FILE_ATTRIBUTE_NORMAL, false},
        // Owned by someone else, who may rewrite its DACL at any time.
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:AUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        // Not protected: what ProgramData grants comes down to it.
        {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        // Anyone else's entry, however small; an inherited or a narrowed one; a denial.
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x2;;;AU)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(D;OICI;FA;;;BU)", folder, false},
        {L"O:BAD:P(A;OICIID;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:BAD:P(A;OICI;FR;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:BAD:P(A;CI;FA;;;SY)(A;OICI;FA;;;BA)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;BA)", folder, false},
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;BA)", folder, false},
        // No DACL at all, a NULL one: everyone may do everything.
        {L"O:BA", folder, false},
        {L"O:BAD:NO_ACCESS_CONTROL", folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::narrow(c.sddl));
        // Each SDDL text is first built into a real descriptor, so the decision is tested on what
        // Windows makes of it.
        const auto descriptor = platform::win32::descriptor_from_sddl(c.sddl);
        ASSERT_TRUE(descriptor) << descriptor.error().message();
        EXPECT_EQ(platform::win32::is_admin_only_folder(descriptor->get(), c.attributes), c.accepted);
    }
}

// The package is made with the admin-only descriptor of its own, not with what the folder hands
// down. (Wine maps a file's DACL onto its Unix mode: what it shows back is what that mode allows.)
TEST_F(UpdaterTest, MakesThePackageWithTheAdministratorsOwnDescriptor) {
    // The scratch folder is made first; prepare_private_folder then makes the update folder under
    // it.
    std::filesystem::create_directories(scratch_);
    const auto made = platform::prepare_private_folder(download_folder());
    ASSERT_TRUE(made) << made.error().message();
    const std::filesystem::path path = download_folder() / "velkora-update-x.exe";
    {
        auto file = platform::PackageFile::create(path);
        ASSERT_TRUE(file) << file.error().message();
        ASSERT_TRUE(file->write(std::vector<std::uint8_t>{1, 2, 3}));
    }
    const std::wstring sddl = sddl_of(path);
    for (const wchar_t* others : {L";;;WD)", L";;;BU)", L";;;AU)"}) {
        EXPECT_EQ(sddl.find(others), std::wstring::npos) << platform::narrow(sddl);
    }
}

// The elevation request's own path: the shell's "runas" starts the held package with its switches.
TEST_F(UpdaterTest, StartsTheInstallerThroughAnElevationRequest) {
    publish("good.sig.b64");
    Updater updater(settings());
    ASSERT_TRUE(updater.download(rid_of(updater.check()), [](const Json&) {}));
    const auto files = files_in_download_folder();
    ASSERT_EQ(files.size(), 1u);
    // A copy of the package made through PackageFile and finished into a held file, so the
    // elevated start is tested without the Updater.
    auto reopened = platform::PackageFile::create(scratch_ / "copy.exe");
    ASSERT_TRUE(reopened);
    const std::string bytes = testing::read_file(files[0]);
    ASSERT_TRUE(
        reopened->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    auto held = reopened->finish();
    ASSERT_TRUE(held) << held.error().message();
    // Two arguments, one holding a space; the marker shows what the package received.
    const auto started = platform::start_installer_elevated(*held, {"/P", "two words"});
    ASSERT_TRUE(started) << started.error().message();
    const auto marker = scratch_ / "installer-ran"; // in the package's folder, where it starts
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::read_file(marker).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(testing::read_file(marker), "ran /P two words\n");
}
#endif

// The installer really runs (the package records its arguments), then the process ends with 0.
TEST_F(UpdaterTest, InstallRunsTheVerifiedPackageAndEndsTheProcessWithExitCodeZero) {
    // Threadsafe style reruns this test's setup in a fresh copy of the program before the lambda,
    // so the scratch folder, marker variable and published routes exist there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    publish("good.sig.b64", fixture("package"), /*chunked=*/true);
    const auto install_for_real = [this] {
        Settings s = settings();
        s.after_installer_started = nullptr; // the product's ending
        Updater updater(std::move(s));
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        std::fprintf(stderr, "returned: %s\n", result ? "ok" : result.error().text.c_str());
        // Reached only if download_and_install returns, successful or not; 3 then fails the
        // exit-code check and the printed line says why.
        std::exit(3);
    };
    EXPECT_EXIT(install_for_real(), ::testing::ExitedWithCode(0), "");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::read_file(marker_).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#ifdef _WIN32
    EXPECT_EQ(testing::read_file(marker_), "ran /P\n") << "the installer in its passive mode";
#else
    // No installer arguments are set here, so nothing follows "ran " in the marker.
    EXPECT_EQ(testing::read_file(marker_), "ran \n");
#endif
}

TEST(UpdaterSettings, ReadTheBuiltInConfigurationSection) {
    Json section = Json::object();
    // The build's own endpoint and key go in as the shipped section would give them.
    section["endpoints"] = Json::array({VELKORA_BUILT_IN_ENDPOINT});
    section["pubkey"] = VELKORA_BUILT_IN_PUBKEY;
    section["windows"] = Json::object();
    section["windows"]["installMode"] = "passive";
    const auto settings = settings_from_section(section, "0.2.0");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{VELKORA_BUILT_IN_ENDPOINT});
    EXPECT_EQ(settings->current_version, "0.2.0");
    // This test program carries the build's own marker, "none": the plain entry only.
    EXPECT_EQ(settings->platforms, std::vector<std::string>{std::string(this_platform)});
#ifdef _WIN32
    // The passive install mode becomes /P on Windows; elsewhere there are no installer arguments.
    EXPECT_EQ(settings->installer_arguments, std::vector<std::string>{"/P"});
#else
    EXPECT_TRUE(settings->installer_arguments.empty());
#endif
    // The product's own key is a well-formed minisign public key.
    EXPECT_TRUE(minisign_key_is_valid(settings->pubkey));
}

TEST(UpdaterSettings, RefuseAnEndpointWithoutTlsAndAMissingKey) {
    const std::string prefix = "A configuração do atualizador é inválida: ";
    struct Case {
        const char* section;
        std::string error;
    };
    // Each section fails with its own text: not an object, endpoints missing or empty, a plain
    // http endpoint, and a pubkey missing or empty.
    const Case cases[] = {
        {R"(null)", prefix + "a seção \"updater\" não é um objeto."},
        {R"({"pubkey":"a2V5"})", prefix + "\"endpoints\" precisa ser uma lista de endereços."},
        {R"({"endpoints":[],"pubkey":"a2V5"})", prefix + "\"endpoints\" precisa ser uma lista de endereços."},
        {R"({"endpoints":["http://updates.velkora.app/updates/latest.json"],"pubkey":"a2V5"})",
         prefix + "todo endereço de atualização precisa usar https, e "
                  "\"http://updates.velkora.app/updates/latest.json\" não usa."},
        {R"({"endpoints":["https://u/updates/latest.json"]})", prefix + "falta a chave pública \"pubkey\"."},
        {R"({"endpoints":["https://u/updates/latest.json"],"pubkey":""})",
         prefix + "falta a chave pública \"pubkey\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // Every section text is valid JSON, so the parse result is used without a check.
        const auto settings = settings_from_section(*parse_json(c.section), "0.2.0");
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), c.error);
    }
}

} // namespace
} // namespace velkora::updater
