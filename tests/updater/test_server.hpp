#pragma once

// A small HTTP/1.1 server of the tests' own on 127.0.0.1 (a port the system picks), one
// connection at a time on its own thread. Every response closes its connection.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkora::testing {

struct Route {
    int status = 200;
    std::string body;
    bool chunked = false;          // Transfer-Encoding: chunked, no Content-Length
    std::string location;          // for redirects
    std::size_t piece = 16 * 1024; // the body is written in pieces of this size
    int pause_ms = 0;              // between pieces
    // A server that stops answering: after the request (or after the head, when stall_after_head)
    // it sends nothing more until the client hangs up or stall_ms have passed.
    int stall_ms = 0;
    bool stall_after_head = false;

    static Route ok(std::string body) { return with(200, std::move(body)); }
    static Route chunked_body(std::string body) {
        Route route = ok(std::move(body));
        route.chunked = true;
        return route;
    }
    static Route with(int status, std::string body) {
        Route route;
        route.status = status;
        route.body = std::move(body);
        return route;
    }
    static Route stalling(bool after_head, int ms = 20000) {
        Route route = ok(std::string(1000, 'x'));
        route.stall_ms = ms;
        route.stall_after_head = after_head;
        return route;
    }
    static Route redirect(int status, std::string location) {
        Route route = with(status, "");
        route.location = std::move(location);
        return route;
    }
};

class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    void route(const std::string& path, Route response);
    std::string url(std::string_view path) const;
    std::vector<std::string> requested() const; // paths, in the order asked

    // A port on 127.0.0.1 that nothing listens on.
    static std::uint16_t closed_port();

  private:
    void serve();
    void answer(std::intptr_t connection);

    std::intptr_t listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requested_;
    std::thread thread_;
};

} // namespace velkora::testing
