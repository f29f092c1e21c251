#pragma once

// minisign's key and signature files, and their check with libgcrypt. The settings and the
// manifest carry each file whole, as Base64 of its text.

#include "updater/crypto.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Longer trusted comments are refused: the global signature covers the comment, and what libgcrypt
// verifies must stay within ed25519_max_message. A release's comment is a short line.
inline constexpr std::size_t trusted_comment_max = 1024;
static_assert(64 + trusted_comment_max <= ed25519_max_message);

// Only the prehashed algorithm ("ED", Ed25519 over the package's BLAKE2b-512 hash) is accepted: the
// algorithm bytes are not covered by the global signature, so accepting the legacy "Ed" too would
// let a relabelled signature pass the package's 64-byte hash off as a whole package.
struct Signature {
    KeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;
    Ed25519Signature global_signature{}; // over signature || trusted comment
};

// Errors are whole Portuguese sentences, shown to the user as they stand.
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_of_file);
std::expected<Signature, std::string> parse_signature(std::string_view base64_of_file);

// Checks a package fed in pieces against one signature and the trusted key.
class Verifier {
  public:
    // Refuses a signature made by another key before any byte is read.
    static std::expected<Verifier, std::string> create(const PublicKey& key, Signature signature);

    void update(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> finish();

  private:
    Verifier(const PublicKey& key, Signature signature, HashHandle hash);

    PublicKey key_;
    Signature signature_;
    HashHandle hash_; // the running BLAKE2b-512 of the package
};

} // namespace velkora::updater::minisign
