#pragma once

// An https server of the tests' own on 127.0.0.1: `openssl s_server` with a throw-away certificate
// made for this server alone, answering each path with a whole response written beforehand.
// Linux build: its certificate file is what a test trusts, instead of the system's. Windows build
// (the host's openssl, started from Wine): the certificate is trusted in the test prefix's own
// root store while the server lives, and the server answers one connection only (under Wine it
// ends after its first one anyway).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkora::testing {

class TlsServer {
  public:
    explicit TlsServer(std::filesystem::path folder);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // The path's answer: a status, a Location when given, and a body.
    void route(std::string_view path, int status, std::string_view body, std::string_view location = {});
    std::string url(std::string_view path) const;
    const std::filesystem::path& certificate() const { return certificate_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path certificate_;
    std::uint16_t port_ = 0;
    std::intptr_t server_ = -1; // a process id or a process HANDLE
};

} // namespace velkora::testing
