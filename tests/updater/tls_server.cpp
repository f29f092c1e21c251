#include "updater/tls_server.hpp"

#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The current environment, handed to the spawned server unchanged.
extern char** environ;

namespace velkora::testing {
namespace {

// A successful TCP connect means the server is listening; the probe connection is closed at once.
// If socket fails it gives -1, connect then fails and the answer is false.
bool accepts_connections(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(s);
    return connected;
}

} // namespace

TlsServer::TlsServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "www");
    certificate_ = folder_ / "certificate.pem";
    // Paths are single-quoted for the shell; -nodes leaves the key unencrypted, so s_server can
    // read it without a pass phrase.
    const std::string make_certificate = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                                         "-nodes -days 1 -subj /CN=127.0.0.1 "
                                         "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                         (folder_ / "key.pem").string() + "' -out '" + certificate_.string() +
                                         "' 2>/dev/null";
    if (std::system(make_certificate.c_str()) != 0) {
        throw std::runtime_error("openssl could not make a certificate");
    }
    // A port that was free a moment ago, handed to s_server to listen on.
    port_ = TestServer::closed_port();
    std::vector<std::string> texts{"openssl", "s_server",
                                   "-quiet",  "-HTTP",
                                   "-accept", "127.0.0.1:" + std::to_string(port_),
                                   "-cert",   certificate_.string(),
                                   "-key",    (folder_ / "key.pem").string()};
    // argv points into texts, which must stay alive until the spawn has run.
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // s_server -HTTP resolves a requested path against its working directory, so www is where
    // route's files must lie.
    posix_spawn_file_actions_addchdir_np(&actions, (folder_ / "www").c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    const int spawned = posix_spawnp(&server, "openssl", &actions, nullptr, argv.data(), environ);
    // Stored before the check; when spawning fails, the constructor throws and no destructor runs
    // for this object.
    server_ = server;
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("openssl s_server could not be started");
    }
    // Polls every 20 ms for up to 20 seconds before giving up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts_connections(port_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("openssl s_server never listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TlsServer::~TlsServer() {
    kill(static_cast<pid_t>(server_), SIGTERM);
    // waitpid reaps the child, so no zombie process stays behind.
    waitpid(static_cast<pid_t>(server_), nullptr, 0);
}

} // namespace velkora::testing
