/*
 * Implements the test HTTP server over raw sockets, hiding the Winsock and POSIX differences
 * behind socket_t, no_socket, send_flags and close_socket. The constructor binds a loopback port
 * the system picks, listens, and starts a thread running serve, which polls the listener every 50
 * ms and handles one connection at a time through answer. answer reads the request head, records
 * the path and looks up its Route under mutex_, which it shares with route() and requested()
 * called from test threads, then writes the response as the Route says. The destructor sets
 * stopping_, joins the thread and only then closes the listener.
 */
#include "updater/test_server.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
using socklen = int;
constexpr socket_t no_socket = INVALID_SOCKET;
constexpr int send_flags = 0;
void close_socket(socket_t s) {
    closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
using socklen = socklen_t;
constexpr socket_t no_socket = -1;
constexpr int send_flags = MSG_NOSIGNAL; // a client that hung up must not end the test program
void close_socket(socket_t s) {
    ::close(s);
}
#endif

namespace velkora::testing {
namespace {

void start_sockets() {
#ifdef _WIN32
    // WSAStartup runs once per process, on the first call, through the static's initialisation; a
    // failure is remembered and every later call throws.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("WSAStartup failed");
    }
#endif
}

// Binding to port 0 lets the system pick a free port; getsockname reads it back and ntohs turns it
// from network order into the out parameter.
socket_t bound_socket(std::uint16_t& port) {
    start_sockets();
    const socket_t s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == no_socket) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen length = sizeof(address);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On failure the socket is closed before throwing, so it does not leak.
        close_socket(s);
        throw std::runtime_error("bind on 127.0.0.1 failed");
    }
    port = ntohs(address.sin_port);
    return s;
}

// Waits at most `milliseconds` for the socket to become readable.
bool readable(socket_t s, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits milliseconds into seconds and microseconds: 5000 gives {5, 0}, 50 gives {0, 50000}. A
    // peer that closed also counts as readable, which recv then reports as 0.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // select returns 0 on timeout and -1 on error, both read as not readable.
    return select(static_cast<int>(s + 1), &set, nullptr, nullptr, &timeout) > 0;
}

bool send_all(socket_t s, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may write only part; the loop moves past what was sent until every byte is out, and
        // an error or a zero return ends it with false.
        const auto sent = send(s, bytes.data(), static_cast<int>(bytes.size()), send_flags);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reason phrase for the status line; a status without its own case gets a generic word.
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

TestServer::TestServer() {
    const socket_t s = bound_socket(port_);
    // A backlog of 16 lets clients queue while serve handles one connection at a time.
    if (listen(s, 16) != 0) {
        close_socket(s);
        throw std::runtime_error("listen failed");
    }
    // Kept as intptr_t so the header needs no socket type; serve and answer cast it back.
    listener_ = static_cast<std::intptr_t>(s);
    // The thread starts last, once listener_ and port_ are set.
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
    stopping_ = true;
    thread_.join();
    // The listener closes only after the thread has ended, so serve never selects on a closed
    // socket.
    close_socket(static_cast<socket_t>(listener_));
}

std::uint16_t TestServer::closed_port() {
    std::uint16_t port = 0;
    // The port was free a moment ago, and nothing listens on it once this socket closes.
    close_socket(bound_socket(port));
    return port;
}

void TestServer::route(const std::string& path, Route response) {
    const std::lock_guard lock(mutex_);
    // Replaces any earlier route for the same path; the lock is needed because the server thread
    // reads routes_.
    routes_[path] = std::move(response);
}

std::string TestServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> TestServer::requested() const {
    const std::lock_guard lock(mutex_);
    // A copy taken under the lock, so the caller never reads a vector the server thread is
    // appending to.
    return requested_;
}

void TestServer::serve() {
    const auto listener = static_cast<socket_t>(listener_);
    while (!stopping_) {
        // The short wait lets the loop see stopping_ without blocking in accept.
        if (!readable(listener, 50)) {
            continue;
        }
        const socket_t connection = accept(listener, nullptr, nullptr);
        if (connection != no_socket) {
            answer(static_cast<std::intptr_t>(connection));
            close_socket(connection);
        }
    }
}

void TestServer::answer(std::intptr_t handle) {
    const auto connection = static_cast<socket_t>(handle);
    std::string request;
    char buffer[4096];
    // The head only: the clients here send no body. Bounded in size and in time.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
        // Each read waits at most five seconds; a silent or closed client ends the connection with
        // no answer and no path recorded.
        if (!readable(connection, 5000)) {
            return;
        }
        const auto got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // The path lies between the first two spaces of the request line: "GET /a/b HTTP/1.1" gives
    // "/a/b". A head without two spaces gets no answer.
    const std::size_t path_start = request.find(' ');
    const std::size_t path_end = request.find(' ', path_start + 1);
    if (path_start == std::string::npos || path_end == std::string::npos) {
        return;
    }
    const std::string path = request.substr(path_start + 1, path_end - path_start - 1);
    Route route;
    {
        const std::lock_guard lock(mutex_);
        // Every parsed path is recorded, including one with no route, which gets a 404 with the
        // body "not found".
        requested_.push_back(path);
        const auto found = routes_.find(path);
        route = found != routes_.end() ? found->second : Route::with(404, "not found");
    }
    // Until the client gives up (its end closes) or the stall is over.
    const auto stall = [&] { readable(connection, route.stall_ms); };
    // A stall before the head sends nothing at all, so the client sees a server that never
    // answers.
    if (route.stall_ms > 0 && !route.stall_after_head) {
        stall();
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) +
                       "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
    if (!route.location.empty()) {
        head += "Location: " + route.location + "\r\n";
    }
    // A response carries either chunked encoding or a Content-Length.
    head += route.chunked ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    head += "\r\n";
    if (!send_all(connection, head)) {
        return;
    }
    // A stall after the head: the headers are out, but no body byte follows.
    if (route.stall_ms > 0) {
        stall();
        return;
    }
    const std::string_view body = route.body;
    // piece sets each write's size: a 40000-byte body with the default 16384 goes out as 16384,
    // 16384 and 7232 bytes, with the pause only between pieces.
    for (std::size_t at = 0; at < body.size(); at += route.piece) {
        if (at > 0 && route.pause_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(route.pause_ms));
        }
        const std::string_view piece = body.substr(at, route.piece);
        if (route.chunked) {
            char size[32];
            // The chunk size is written in lowercase hex: 16384 becomes "4000" before its CRLF.
            std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
            if (!send_all(connection, size) || !send_all(connection, piece) ||
                !send_all(connection, "\r\n")) {
                return;
            }
        } else if (!send_all(connection, piece)) {
            return;
        }
    }
    if (route.chunked) {
        // The zero-size chunk and empty trailer end the chunked body.
        send_all(connection, "0\r\n\r\n");
    }
#ifdef _WIN32
    // Closing the send side tells the client the response is complete.
    shutdown(connection, SD_SEND);
#else
    shutdown(connection, SHUT_WR);
#endif
    // Let the client read everything before the socket closes.
    while (readable(connection, 2000) && recv(connection, buffer, sizeof(buffer), 0) > 0) {
    }
}

} // namespace velkora::testing
