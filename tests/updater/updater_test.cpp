#include "base/base64.hpp"
#include "updater/fixtures.hpp"
#include "updater/minisign.hpp"
#include "updater/test_server.hpp"
#include "updater/updater.hpp"
#ifndef _WIN32
#include "updater/tls_server.hpp"
#endif

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#ifdef _WIN32
#include "platform/win32/windows.hpp"

#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace velkora::updater {
namespace {

using testing::fixture;
using testing::Route;
using testing::TestServer;

constexpr const char* manifest_path = "/updates/latest.json";

void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string manifest_text(const std::string& version, const Json& platforms) {
    Json manifest = Json::object();
    manifest["version"] = version;
    manifest["notes"] = "Correções e melhorias";
    manifest["pub_date"] = "2026-12-01T10:00:00Z";
    manifest["platforms"] = platforms;
    return to_json_text(manifest);
}

Json entry(const std::string& url, const std::string& signature) {
    Json value = Json::object();
    value["url"] = url;
    value["signature"] = signature;
    return value;
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = testing::fresh_scratch(std::string(info->test_suite_name()) + "." + info->name());
        marker_ = scratch_ / "installer-ran";
        set_environment("VELKORA_TEST_INSTALL_MARKER", marker_.string());
    }

    Settings settings() {
        Settings s;
        s.current_version = "0.2.0";
#ifdef _WIN32
        s.installer_arguments = *installer_arguments_for("passive");
#endif
        s.endpoints = {server_.url(manifest_path)};
        s.pubkey = fixture("good.pub.b64");
        s.download_folder = download_folder();
        s.after_installer_started = [this] { ++installers_started_; };
        // Short enough to wait for when a test's server stalls, long enough for a loaded machine.
        s.http.low_speed_window = std::chrono::seconds(2);
        s.manifest_total = std::chrono::seconds(20);
        return s;
    }

    // Offers version 9.0.0 for this platform: the package at /package, signed as `signature`.
    void publish(const std::string& signature, const std::string& package = fixture("package"),
                 bool chunked = false) {
        Json platforms = Json::object();
        platforms[std::string(this_platform)] = entry(server_.url("/package"), fixture(signature));
        server_.route(manifest_path, Route::ok(manifest_text("9.0.0", platforms)));
        server_.route("/package", chunked ? Route::chunked_body(package) : Route::ok(package));
    }

    // Made by the updater with its parent: on Windows both must be the updater's own.
    std::filesystem::path download_folder() const {
        return scratch_ / "private" / "updates";
    }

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
    const auto file = decode_base64(setting);
    std::string text(file->begin(), file->end());
    const std::size_t start = text.find('\n') + 1;
    const std::size_t end = text.find('\n', start);
    const auto payload = decode_base64(text.substr(start, end - start));
    std::string bytes(payload->begin(), payload->end());
    bytes[1] = 'd';
    return testing::base64(text.substr(0, start) + testing::base64(bytes) + text.substr(end));
}

bool minisign_key_is_valid(const std::string& setting) {
    return minisign::parse_public_key(setting).has_value();
}

std::uint64_t rid_of(const CommandResult<Json>& checked) {
    EXPECT_TRUE(checked && checked->is_object()) << (checked ? to_json_text(*checked) : checked.error().text);
    return checked && checked->is_object() ? (*checked)["rid"].get<std::uint64_t>() : 0;
}

TEST_F(UpdaterTest, CheckDescribesANewerVersionOfferedForThisPlatform) {
    Json platforms = Json::object();
    platforms["other-platform"] = entry("http://127.0.0.1:1/x", "eA==");
    platforms[std::string(this_platform)] = entry(server_.url("/package"), "c2lnbmF0dXJl");
    const std::string text = manifest_text("0.3.0", platforms);
    server_.route(manifest_path, Route::ok(text));

    Updater updater(settings());
    const auto first = updater.check();
    ASSERT_TRUE(first) << first.error().text;
    Json expected = Json::object();
    expected["rid"] = 1;
    expected["currentVersion"] = "0.2.0";
    expected["version"] = "0.3.0";
    expected["date"] = "2026-12-01T10:00:00Z";
    expected["body"] = "Correções e melhorias";
    expected["rawJson"] = *parse_json(text);
    EXPECT_EQ(to_json_text(*first), to_json_text(expected)); // keys in this order too
    // Each check hands out a new handle.
    EXPECT_EQ(rid_of(updater.check()), 2u);
}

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
    Updater updater(settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Json platforms = Json::object();
        platforms[c.has_entry ? std::string(this_platform) : "other-platform"] = entry("http://x/p", "c2ln");
        server_.route(manifest_path, Route::ok(manifest_text(c.version, platforms)));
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
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(TestServer::closed_port()) + manifest_path;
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
        EXPECT_EQ(checked.error().text.substr(0, c.error.size()), c.error);
    }
}

TEST_F(UpdaterTest, CheckFollowsARedirectToTheManifest) {
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(server_.url("/package"), "c2ln");
    server_.route(manifest_path, Route::redirect(302, server_.url("/moved.json")));
    server_.route("/moved.json", Route::ok(manifest_text("0.2.1", platforms)));
    Updater updater(settings());
    EXPECT_EQ(rid_of(updater.check()), 1u);
}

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
        if (!chunked) {
            started["data"]["contentLength"] = package.size();
        }
        EXPECT_EQ(to_json_text(events.front()), to_json_text(started));
        EXPECT_EQ(to_json_text(events.back()), R"({"event":"Finished"})");
        std::uint64_t received = 0;
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i]["event"], "Progress");
            ASSERT_EQ(events[i]["data"].size(), 1u);
            const auto length = events[i]["data"]["chunkLength"].get<std::uint64_t>();
            EXPECT_GT(length, 0u);
            received += length;
        }
        EXPECT_EQ(received, package.size());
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
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(installers_started_, 0);
    }
    const auto asked = server_.requested();
    EXPECT_EQ(std::ranges::count(asked, std::string("/never")), 0);
}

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

#ifndef _WIN32
// The endpoint is https; a redirect to plain http, for the manifest or the package, is not taken.
TEST_F(UpdaterTest, StaysOnTlsThroughRedirects) {
    testing::TlsServer tls(scratch_ / "tls");
    Json platforms = Json::object();
    platforms[std::string(this_platform)] = entry(tls.url("/package"), fixture("good.sig.b64"));
    const std::string manifest = manifest_text("9.0.0", platforms);
    server_.route(manifest_path, Route::ok(manifest));
    server_.route("/package", Route::ok(fixture("package")));
    Settings s = settings();
    s.http.trusted_certificates = tls.certificate();
    s.endpoints = {tls.url(manifest_path)};

    tls.route(manifest_path, 302, "", server_.url(manifest_path));
    const auto refused = Updater(s).check();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with(
        "Falha ao baixar o manifesto de atualização: a transferência falhou ("))
        << refused.error().text;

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
    EXPECT_EQ(testing::read_file(files[0]), fixture("package"));
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("velkora-update-")) << name;
    EXPECT_GE(name.size(), std::string("velkora-update-").size() + 32);
#ifndef _WIN32
    struct stat folder {};
    ASSERT_EQ(lstat(download_folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat package {};
    ASSERT_EQ(lstat(files[0].c_str(), &package), 0);
    EXPECT_EQ(package.st_mode & 0777, 0700u) << "executable by the user only, once verified";
#endif
}

#ifndef _WIN32
TEST_F(UpdaterTest, KeepsPackagesInTheUsersCacheFolderByDefault) {
    publish("good.sig.b64");
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    Settings s = settings();
    s.download_folder.clear();
    Updater updater(std::move(s));
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    saved != nullptr ? setenv("XDG_CACHE_HOME", previous.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    const std::filesystem::path folder = scratch_ / "cache" / "velkora" / "updates";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}
#endif

#ifndef _WIN32
TEST_F(UpdaterTest, RefusesADownloadFolderThatOthersCouldTamperWith) {
    publish("good.sig.b64");
    const std::filesystem::path elsewhere = scratch_ / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* why;
        std::function<void(const std::filesystem::path&)> make;
    };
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
    ASSERT_TRUE(updater.download(rid, [](const Json&) {}));
    const auto files = files_in_download_folder();
    ASSERT_EQ(files.size(), 1u);
    // Windows shows the descriptor as made; Wine maps it onto the folder's Unix mode and shows what
    // that mode allows: either way, nothing for Everyone, Users or Authenticated Users.
    for (const auto& folder : {download_folder(), download_folder().parent_path()}) {
        const std::wstring sddl = sddl_of(folder);
        if (sddl.starts_with(L"O:BA")) {
            EXPECT_EQ(sddl, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)") << folder.string();
        }
        for (const wchar_t* others : {L";;;WD)", L";;;BU)", L";;;AU)"}) {
            EXPECT_EQ(sddl.find(others), std::wstring::npos) << folder.string();
        }
    }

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

    ASSERT_TRUE(updater.install(rid));
    EXPECT_EQ(installers_started_, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::read_file(marker_).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(testing::read_file(marker_), "ran /P\n");
}

// Made first by an unelevated program, the folder is taken back rather than refused. (Windows then
// shows the admin-only descriptor; Wine keeps showing what the folder's Unix mode allows.)
TEST_F(UpdaterTest, TakesBackAnUpdateFolderMadeBeforeIt) {
    publish("good.sig.b64");
    std::filesystem::create_directories(download_folder());
    Updater updater(settings());
    const auto downloaded = updater.download(rid_of(updater.check()), [](const Json&) {});
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    const std::wstring sddl = sddl_of(download_folder());
    if (sddl.starts_with(L"O:BA")) {
        EXPECT_EQ(sddl, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    }
}
#endif

// The installer really runs (the package records its arguments), then the process ends with 0.
TEST_F(UpdaterTest, InstallRunsTheVerifiedPackageAndEndsTheProcessWithExitCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    publish("good.sig.b64", fixture("package"), /*chunked=*/true);
    const auto install_for_real = [this] {
        Settings s = settings();
        s.after_installer_started = nullptr; // the product's ending
        Updater updater(std::move(s));
        const auto result = updater.download_and_install(rid_of(updater.check()), [](const Json&) {});
        std::fprintf(stderr, "returned: %s\n", result ? "ok" : result.error().text.c_str());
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
    EXPECT_EQ(testing::read_file(marker_), "ran \n");
#endif
}

TEST(UpdaterSettings, ReadTheBuiltInConfigurationSection) {
    Json section = Json::object();
    section["endpoints"] = Json::array({VELKORA_BUILT_IN_ENDPOINT});
    section["pubkey"] = VELKORA_BUILT_IN_PUBKEY;
    section["windows"] = Json::object();
    section["windows"]["installMode"] = "passive";
    const auto settings = settings_from_section(section, "0.2.0");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{VELKORA_BUILT_IN_ENDPOINT});
    EXPECT_EQ(settings->current_version, "0.2.0");
    EXPECT_EQ(settings->platform, this_platform);
#ifdef _WIN32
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
        const auto settings = settings_from_section(*parse_json(c.section), "0.2.0");
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), c.error);
    }
}

} // namespace
} // namespace velkora::updater
