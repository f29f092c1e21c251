/*
 * Tests ed25519_verify against genuine signatures from a fresh Ed25519 key pair that libgcrypt
 * generates for each test. Ed25519Signer's constructor generates the pair and keeps the private
 * half and the 32-byte public point. sign() turns a message of any length into the 64-byte
 * r-then-s form. The first test shows verification working up to ed25519_max_message and refusing
 * past it. The second test shows that libgcrypt alone still accepts a much longer message.
 */
#include "updater/crypto.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace velkora::updater {
namespace {

// A throw-away Ed25519 key pair made by libgcrypt itself, to sign messages of any length.
class Ed25519Signer {
  public:
    Ed25519Signer() {
        ensure_gcrypt();
        gcry_sexp_t raw = nullptr;
        // The eddsa flag asks for an EdDSA key, so signing and verifying use Ed25519 as the scheme
        // rather than plain ECDSA over that curve.
        EXPECT_EQ(gcry_sexp_build(&raw, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"), 0u);
        const Sexp parameters(raw);
        EXPECT_EQ(gcry_pk_genkey(&raw, parameters.get()), 0u);
        const Sexp pair(raw);
        // Only the private-key subtree is kept, since gcry_pk_sign takes the secret key alone.
        secret_.reset(gcry_sexp_find_token(pair.get(), "private-key", 0));
        const Sexp q(gcry_sexp_find_token(pair.get(), "q", 0));
        std::size_t length = 0;
        // Index 1 skips the token's name "q" and yields its value, the 32-byte public point.
        const char* data = gcry_sexp_nth_data(q.get(), 1, &length);
        EXPECT_EQ(length, public_key.size());
        std::copy_n(reinterpret_cast<const std::uint8_t*>(data), public_key.size(), public_key.begin());
    }

    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const {
        gcry_sexp_t raw = nullptr;
        EXPECT_EQ(gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                  static_cast<int>(message.size()), message.data()),
                  0u);
        const Sexp data(raw);
        EXPECT_EQ(gcry_pk_sign(&raw, data.get(), secret_.get()), 0u);
        const Sexp signature(raw);
        std::array<std::uint8_t, 64> out{};
        // r fills bytes 0 to 31 and s fills bytes 32 to 63, the same split the second test uses to
        // rebuild the sig-val.
        for (const auto& [name, offset] : {std::pair{"r", 0}, std::pair{"s", 32}}) {
            const Sexp part(gcry_sexp_find_token(signature.get(), name, 0));
            std::size_t length = 0;
            const char* bytes = gcry_sexp_nth_data(part.get(), 1, &length);
            EXPECT_EQ(length, 32u);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes), 32, out.begin() + offset);
        }
        return out;
    }

    std::array<std::uint8_t, 32> public_key{};

  private:
    Sexp secret_;
};

TEST(Ed25519, VerifiesUpToItsBoundAndRefusesLongerMessagesWithoutAskingLibgcrypt) {
    const Ed25519Signer signer;
    // The lengths straddle the bound: a message at it must verify, and one byte over must be
    // refused even though its signature is genuine.
    for (const std::size_t length : {std::size_t{0}, std::size_t{64}, ed25519_max_message - 1,
                                     ed25519_max_message, ed25519_max_message + 1}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> message(length, 0x5a);
        const auto signature = signer.sign(message);
        // The signature is always genuine here, so a false result can only come from the length
        // check.
        EXPECT_EQ(ed25519_verify(signer.public_key, signature, message), length <= ed25519_max_message);
        if (!message.empty()) {
            // Flipping one bit of the last byte must break the signature; the empty message has no
            // byte to flip.
            message.back() ^= 1;
            EXPECT_FALSE(ed25519_verify(signer.public_key, signature, message));
        }
    }
}

// The bound sits far below the longest message this libgcrypt really checks (65,472 bytes; one
// more and a good signature reads as bad, a few more and it aborts the process).
TEST(Ed25519, LibgcryptItselfStillChecksMessagesFarLongerThanTheBound) {
    const Ed25519Signer signer;
    // This is the longest length the test's own comment gives as one that libgcrypt still checks
    // correctly.
    const std::vector<std::uint8_t> message(65472, 0xa5);
    const auto signature = signer.sign(message);
    gcry_sexp_t raw = nullptr;
    ASSERT_EQ(gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                              signer.public_key.data()),
              0u);
    const Sexp key(raw);
    ASSERT_EQ(gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                              signature.data() + 32),
              0u);
    const Sexp sig_val(raw);
    ASSERT_EQ(gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                              static_cast<int>(message.size()), message.data()),
              0u);
    const Sexp data(raw);
    EXPECT_EQ(gcry_pk_verify(sig_val.get(), data.get(), key.get()), 0u);
    // The bound times eight is still below 65,472, so libgcrypt's own limit is at least eight
    // times the bound.
    EXPECT_LT(ed25519_max_message * 8, message.size());
}

} // namespace
} // namespace velkora::updater
