#pragma once

// The few libgcrypt services the updater uses, each handle owned by one RAII type.

#include <array>
#include <cstdint>
#include <gcrypt.h>
#include <memory>
#include <span>

namespace velkora::updater {

// Initialises libgcrypt once per process; every function here calls it first.
void ensure_gcrypt();

struct HashRelease {
    void operator()(gcry_md_hd_t hash) const { gcry_md_close(hash); }
};
using HashHandle = std::unique_ptr<gcry_md_handle, HashRelease>;

struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

// A BLAKE2b-512 hash to be fed; null when libgcrypt cannot open one.
HashHandle open_blake2b_512();

// libgcrypt 1.10 checks messages of up to 65,472 bytes; from 65,473 it reports a good signature as
// bad, and from about 65,490 it aborts the process. Every message verified here is a 64-byte hash
// or a signature with its trusted comment, so a bound far below that edge costs nothing.
inline constexpr std::size_t ed25519_max_message = 4096;

// Ed25519 (RFC 8032, pure) over `message` with the 32-byte public key; false for a message
// longer than ed25519_max_message.
bool ed25519_verify(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message);

// Unpredictable bytes for names nobody may guess.
void random_bytes(std::span<std::uint8_t> out);

} // namespace velkora::updater
