/*
 * Tests http_get against local servers: streaming with and without a length, redirects, non-2xx
 * statuses, refused connections, a receiver that stops, stalls and time limits, and HTTPS
 * redirects. fetch() wires the two callbacks into a Fetched record. It counts starts, stores the
 * announced length, and keeps each chunk's size and bytes. The tests then check the result and
 * those counts. impatient() shortens the limits, so that stalling routes fail within seconds.
 */
#include "platform/http.hpp"
#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"
#ifndef _WIN32
#include "updater/tls_server.hpp"
#endif

#include <algorithm>
#include <gtest/gtest.h>

namespace velkora::platform {
namespace {

using testing::Route;
using testing::TestServer;

// result is http_get's outcome; starts counts on_start calls; chunks holds each chunk's size, and
// body holds their bytes joined in order.
struct Fetched {
    std::expected<void, HttpError> result;
    int starts = 0;
    std::optional<std::uint64_t> content_length;
    std::vector<std::size_t> chunks;
    std::string body;
};

Fetched fetch(const std::string& url, const HttpOptions& options = {}) {
    Fetched fetched;
    fetched.result = http_get(url,
                              {.on_start =
                                   [&](std::optional<std::uint64_t> length) {
                                       ++fetched.starts;
                                       fetched.content_length = length;
                                       // A start is accepted only before any chunk arrived, so a
                                       // second start after data would be refused.
                                       return fetched.chunks.empty();
                                   },
                               .on_chunk =
                                   [&](std::span<const std::uint8_t> chunk) {
                                       fetched.chunks.push_back(chunk.size());
                                       fetched.body.append(chunk.begin(), chunk.end());
                                       // Chunks are accepted only while exactly one start has
                                       // happened.
                                       return fetched.starts == 1;
                                   }},
                              options);
    return fetched;
}

std::string sample_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes repeat every 251 positions (i = 251 gives 0 again), so a dropped, repeated or
        // reordered chunk changes the joined body.
        body[i] = static_cast<char>(i * 7 % 251);
    }
    return body;
}

TEST(HttpGet, StreamsTheBodyWithAndWithoutAContentLength) {
    TestServer server;
    const std::string body = sample_body(200 * 1024);
    server.route("/sized", Route::ok(body));
    server.route("/chunked", Route::chunked_body(body));
    server.route("/empty", Route::ok(""));
    struct Case {
        const char* path;
        std::optional<std::uint64_t> length;
        std::size_t size;
    };
    // The sized route announces its length, the chunked one announces none (nullopt), and the
    // empty one announces 0 and delivers nothing.
    for (const Case c : {Case{"/sized", body.size(), body.size()},
                         Case{"/chunked", std::nullopt, body.size()}, Case{"/empty", 0, 0}}) {
        SCOPED_TRACE(c.path);
        const Fetched fetched = fetch(server.url(c.path));
        ASSERT_TRUE(fetched.result) << fetched.result.error().detail;
        EXPECT_EQ(fetched.starts, 1);
        EXPECT_EQ(fetched.content_length, c.length);
        EXPECT_EQ(fetched.body, body.substr(0, c.size));
        // An empty chunk is never handed to the receiver.
        EXPECT_TRUE(
            std::none_of(fetched.chunks.begin(), fetched.chunks.end(), [](std::size_t n) { return n == 0; }));
    }
}

TEST(HttpGet, FollowsRedirectsToTheFinalResponse) {
    TestServer server;
    // The first redirect gives an absolute URL and the second a bare path, so both forms of
    // Location are followed.
    server.route("/first", Route::redirect(302, server.url("/second")));
    server.route("/second", Route::redirect(301, "/final"));
    server.route("/final", Route::ok("the package"));
    const Fetched fetched = fetch(server.url("/first"));
    ASSERT_TRUE(fetched.result) << fetched.result.error().detail;
    EXPECT_EQ(fetched.body, "the package");
    // The length reported is the final response's: "the package" is 11 bytes.
    EXPECT_EQ(fetched.content_length, 11u);
    EXPECT_EQ(server.requested(), (std::vector<std::string>{"/first", "/second", "/final"}));
}

TEST(HttpGet, ReportsAStatusOtherThan2xxWithoutHandingOverItsBody) {
    TestServer server;
    server.route("/gone", Route::with(410, "gone"));
    // /missing has no route, so the server answers it with 404.
    for (const char* path : {"/missing", "/gone"}) {
        SCOPED_TRACE(path);
        const Fetched fetched = fetch(server.url(path));
        ASSERT_FALSE(fetched.result);
        EXPECT_EQ(fetched.result.error().kind, HttpError::Kind::Status);
        EXPECT_EQ(fetched.result.error().status, path == std::string("/gone") ? 410 : 404);
        // on_start never runs, so no part of an error response's body reaches the receiver.
        EXPECT_EQ(fetched.starts, 0);
        EXPECT_TRUE(fetched.body.empty());
    }
}

TEST(HttpGet, ReportsAConnectionThatCannotBeMade) {
    const Fetched fetched = fetch("http://127.0.0.1:" + std::to_string(TestServer::closed_port()) + "/x");
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error().kind, HttpError::Kind::Connect);
    EXPECT_FALSE(fetched.result.error().detail.empty());
}

TEST(HttpGet, StopsWhenTheReceiverSaysSo) {
    TestServer server;
    Route big = Route::ok(sample_body(300 * 1024));
    // The server sends the body in 4096-byte pieces; refusing the first chunk must end the
    // transfer as Aborted after one call.
    big.piece = 4096;
    server.route("/big", big);
    std::size_t chunks = 0;
    const auto result = http_get(server.url("/big"), {.on_start = {}, .on_chunk = [&](auto) {
                                                          ++chunks;
                                                          return false;
                                                      }});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpError::Kind::Aborted);
    EXPECT_EQ(chunks, 1u);
}

// The short limits a test can wait for; the servers here would stall for 20 s.
HttpOptions impatient() {
    HttpOptions options;
    // A connect limit of 5 s and a 1 s low-speed window, instead of limits long enough that the
    // servers would stall for 20 s.
    options.connect_timeout = std::chrono::seconds(5);
    options.low_speed_window = std::chrono::seconds(1);
    return options;
}

TEST(HttpGet, GivesUpOnAServerThatStalls) {
    TestServer server;
    server.route("/silent", Route::stalling(/*after_head=*/false));
    server.route("/stalled", Route::stalling(/*after_head=*/true));
    Route trickle = Route::ok(std::string(4000, 't')); // above the low-speed limit, for ever
    // 10 bytes every 100 ms is about 100 bytes a second; at that rate the 4000 bytes need about 40
    // s, far past the 1.5 s total.
    trickle.piece = 10;
    trickle.pause_ms = 100;
    server.route("/trickle", trickle);
    struct Case {
        const char* path;
        HttpOptions options;
    };
    HttpOptions with_total = impatient();
    with_total.total_timeout = std::chrono::milliseconds(1500);
    const Case cases[] = {
        {"/silent", impatient()},  // accepts the request and never answers
        {"/stalled", impatient()}, // sends its head and then nothing
        {"/silent", with_total},   // the total limit alone
        {"/trickle", with_total},  // moving, but not done within the total
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpOptions options = c.options;
        // With a total limit set, the low-speed window is widened to 60 s, so only the total limit
        // can end these cases.
        if (c.options.total_timeout) {
            options.low_speed_window = std::chrono::seconds(60);
        }
        const Fetched fetched = fetch(server.url(c.path), options);
        ASSERT_FALSE(fetched.result);
        EXPECT_EQ(fetched.result.error().kind, HttpError::Kind::TimedOut) << fetched.result.error().detail;
    }
}

#ifndef _WIN32
// A throw-away certificate trusted by these requests alone.
TEST(HttpGet, FollowsRedirectsFromHttpsOnlyToHttps) {
    // The certificate and key files go under this test's own scratch folder.
    const auto scratch = testing::fresh_scratch("HttpGet.Tls");
    testing::TlsServer tls(scratch / "tls");
    TestServer plain;
    plain.route("/latest.json", Route::ok("over plain http"));
    tls.route("/latest.json", 200, "over TLS");
    tls.route("/to-https", 302, "", tls.url("/latest.json"));
    tls.route("/to-http", 302, "", plain.url("/latest.json"));
    HttpOptions trusting;
    // Only requests given these options trust the test server's certificate.
    trusting.trusted_certificates = tls.certificate();

    const Fetched direct = fetch(tls.url("/latest.json"), trusting);
    ASSERT_TRUE(direct.result) << direct.result.error().detail;
    EXPECT_EQ(direct.body, "over TLS");
    const Fetched to_https = fetch(tls.url("/to-https"), trusting);
    ASSERT_TRUE(to_https.result) << to_https.result.error().detail;
    EXPECT_EQ(to_https.body, "over TLS");

    const Fetched to_http = fetch(tls.url("/to-http"), trusting);
    ASSERT_FALSE(to_http.result);
    // A redirect from HTTPS to plain HTTP is refused as a Transfer error before any body arrives.
    EXPECT_EQ(to_http.result.error().kind, HttpError::Kind::Transfer) << to_http.result.error().detail;
    EXPECT_TRUE(to_http.body.empty());
    // The plain server never saw a request, so the refusal came before following the redirect.
    EXPECT_TRUE(plain.requested().empty());

    // Without the test's certificate the server is not trusted at all.
    const Fetched untrusted = fetch(tls.url("/latest.json"));
    // Without the certificate, the TLS handshake fails, and that is reported as Connect.
    ASSERT_FALSE(untrusted.result);
    EXPECT_EQ(untrusted.result.error().kind, HttpError::Kind::Connect) << untrusted.result.error().detail;
}
#endif

} // namespace
} // namespace velkora::platform
