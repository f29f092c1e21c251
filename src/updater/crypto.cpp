/*
 * Wraps libgcrypt: it initialises the library once, opens BLAKE2b-512 hashes, checks Ed25519
 * signatures and fills buffers with strong random bytes. Each entry point calls ensure_gcrypt
 * first, so the library is set up before any use.
 */
#include "updater/crypto.hpp"

#include <mutex>

namespace velkora::updater {

void ensure_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The version check with null is what initialises libgcrypt, so it must come before the
        // other controls.
        gcry_check_version(nullptr);
        // Only public-key checks and hashes: no secret ever sits in libgcrypt's memory.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

HashHandle open_blake2b_512() {
    ensure_gcrypt();
    gcry_md_hd_t hash = nullptr;
    if (gcry_md_open(&hash, GCRY_MD_BLAKE2B_512, 0) != 0) {
        return nullptr;
    }
    return HashHandle(hash);
}

bool ed25519_verify(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message) {
    ensure_gcrypt();
    if (message.size() > ed25519_max_message) {
        return false;
    }
    gcry_sexp_t raw = nullptr;
    // The key, the signature halves and the message are each wrapped in an S-expression, which
    // Sexp frees on every return path; the 64-byte signature splits into R (first 32 bytes) and S
    // (last 32).
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0) {
        return false;
    }
    const Sexp public_key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0) {
        return false;
    }
    const Sexp sig_val(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return false;
    }
    const Sexp data(raw);
    return gcry_pk_verify(sig_val.get(), data.get(), public_key.get()) == 0;
}

void random_bytes(std::span<std::uint8_t> out) {
    ensure_gcrypt();
    gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

} // namespace velkora::updater
