// The tests' https server on the Windows build: the host's openssl, started from Wine as the Linux
// program it is, with its certificate trusted in this Wine prefix's root store meanwhile.
#include "platform/win32/windows.hpp"
#include "updater/fixtures.hpp"
#include "updater/test_server.hpp"
#include "updater/tls_server.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>
#include <wincrypt.h>

namespace velkora::testing {
namespace {

// Wine's drive Z: is the host's root.
std::string host_path(const std::filesystem::path& path) {
    std::string text = path.string();
    if (text.size() < 2 || (text[0] != 'Z' && text[0] != 'z') || text[1] != ':') {
        throw std::runtime_error("not on Wine's drive Z: " + text);
    }
    text.erase(0, 2);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

// A shell command of the host, not waited for (Wine hands out no exit code of a host program).
HANDLE start_on_host(const std::string& command, const std::filesystem::path& folder) {
    std::wstring line = L"/bin/sh -c \"" + std::filesystem::path(command).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        throw std::runtime_error("the host's shell could not be started");
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

void wait_for_text(const std::filesystem::path& file, std::string_view text, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<BYTE> der_of(const std::string& pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        throw std::runtime_error("the certificate is not PEM");
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    return der;
}

// Wine matches the host name against the subject's common name only when the certificate has no
// subject-alternative names: this one has none.
void make_certificate(const std::filesystem::path& folder) {
    const std::string host = host_path(folder);
    const HANDLE made =
        start_on_host("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-keyout '" +
                          host + "/key.pem' -out '" + host + "/certificate.tmp' 2>/dev/null && mv '" + host +
                          "/certificate.tmp' '" + host + "/certificate.pem'",
                      folder);
    CloseHandle(made);
    wait_for_text(folder / "certificate.pem", "-----END CERTIFICATE-----",
                  "openssl could not make a certificate");
}

void trust(const std::vector<BYTE>& der, bool trusted) {
    if (trusted) {
        if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), static_cast<DWORD>(der.size()))) {
            throw std::runtime_error("the certificate could not be trusted");
        }
        return;
    }
    const HCERTSTORE store = CertOpenSystemStoreW(0, L"Root");
    if (store == nullptr) {
        return;
    }
    const PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (wanted != nullptr) {
        if (const PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                                    CERT_FIND_EXISTING, wanted, nullptr)) {
            CertDeleteCertificateFromStore(found); // frees `found`
        }
        CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
}

// One certificate for every server of this test program: Wine's chain engine reads the root store
// once, so a root added after the first https request would never count. It is trusted from its
// first use until the program ends.
class SharedCertificate {
  public:
    explicit SharedCertificate(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::remove_all(folder_); // a run before this one's
        std::filesystem::create_directories(folder_);
        make_certificate(folder_);
        der_ = der_of(read_file(folder_ / "certificate.pem"));
        trust(der_, true);
    }
    ~SharedCertificate() { trust(der_, false); }
    SharedCertificate(const SharedCertificate&) = delete;
    SharedCertificate& operator=(const SharedCertificate&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::vector<BYTE> der_;
};

const SharedCertificate& shared_certificate(const std::filesystem::path& server_folder) {
    static const SharedCertificate certificate(server_folder.parent_path().parent_path() / "tls-certificate");
    return certificate;
}

} // namespace

TlsServer::TlsServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "www");
    const std::filesystem::path keys = shared_certificate(folder_).folder();
    certificate_ = keys / "certificate.pem";
    port_ = TestServer::closed_port();
    const std::string host = host_path(folder_);
    const std::string keys_host = host_path(keys);
    // Never left behind: it ends after its one connection, or after two minutes without one.
    server_ = reinterpret_cast<std::intptr_t>(start_on_host(
        "exec timeout 120 openssl s_server -HTTP -naccept 1 -accept 127.0.0.1:" + std::to_string(port_) +
            " -cert '" + keys_host + "/certificate.pem' -key '" + keys_host + "/key.pem' > '" + host +
            "/server.log' 2>&1",
        folder_ / "www"));
    wait_for_text(folder_ / "server.log", "ACCEPT", "openssl s_server never listened");
}

TlsServer::~TlsServer() {
    CloseHandle(reinterpret_cast<HANDLE>(server_));
}

} // namespace velkora::testing
