// What the tests' https server answers, the same on both builds.
#include "updater/fixtures.hpp"
#include "updater/tls_server.hpp"

namespace velkora::testing {

// s_server -HTTP sends a requested file as it stands, so the file holds the whole response, from
// status line and headers to body.
void TlsServer::route(std::string_view path, int status, std::string_view body, std::string_view location) {
    std::string response = "HTTP/1.0 " + std::to_string(status) + " Answer\r\nConnection: close\r\n";
    if (!location.empty()) {
        response += "Location: " + std::string(location) + "\r\n";
    }
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    response += body;
    // relative_path drops the leading slash: "/a/b" becomes www/a/b under the server's folder.
    const std::filesystem::path file = folder_ / "www" / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    write_file(file, response);
}

std::string TlsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

} // namespace velkora::testing
