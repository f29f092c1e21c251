/*
 * Parses minisign public key and signature files, each given as Base64 of the file's text, and
 * checks a package against them. The key yields an 8-byte key id and a 32-byte Ed25519 key. The
 * signature yields a key id, a signature over the package's hash, a trusted comment and a global
 * signature. Verifier::create matches the key ids and opens a BLAKE2b-512 hash, and update feeds
 * package bytes in any pieces. finish then checks the signature over the digest, and after it the
 * global signature over signature plus comment.
 */
#include "updater/minisign.hpp"

#include "base/base64.hpp"

#include <algorithm>

namespace velkora::updater::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

const std::string key_invalid = "A chave pública de atualização é inválida: ";
const std::string signature_invalid = "A assinatura da atualização está malformada: ";

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// The file's lines without their line breaks; one final line break is allowed.
std::vector<std::string> lines_of(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Only one trailing line feed is dropped, so "a\nb\n" gives two lines but "a\nb\n\n" gives
    // three, the last one empty.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        // A carriage return before each break is removed too, so files with CRLF line ends parse
        // the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

template <std::size_t N> void copy_into(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> in) {
    // Copies exactly N bytes from the front of `in`; the subspans passed below are sized to match
    // N.
    std::copy_n(in.begin(), N, out.begin());
}

} // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_of_file) {
    const auto file = decode_base64(base64_of_file);
    if (!file || file->empty()) {
        return fail(key_invalid + "o texto não é Base64.");
    }
    const std::vector<std::string> lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail(key_invalid + "o arquivo da chave não tem o comentário e a chave em duas linhas.");
    }
    const auto key = decode_base64(lines[1]);
    // The 42 bytes are two algorithm bytes, an 8-byte key id and the 32-byte key, split at offsets
    // 2 and 10 below.
    if (!key || key->size() != 42) {
        return fail(key_invalid + "a chave não tem 42 bytes em Base64.");
    }
    if ((*key)[0] != 'E' || (*key)[1] != 'd') {
        return fail(key_invalid + "o algoritmo da chave é desconhecido.");
    }
    PublicKey result;
    copy_into(result.key_id, std::span(*key).subspan(2, 8));
    copy_into(result.key, std::span(*key).subspan(10, 32));
    return result;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_of_file) {
    const auto file = decode_base64(base64_of_file);
    if (!file || file->empty()) {
        return fail(signature_invalid + "o texto não é Base64.");
    }
    const std::vector<std::string> lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return fail(signature_invalid +
                    "o arquivo não tem as quatro linhas de comentário, assinatura, comentário confiável e "
                    "assinatura global.");
    }
    const auto signature = decode_base64(lines[1]);
    // The 74 bytes are two algorithm bytes, the 8-byte key id and the 64-byte signature, taken at
    // offsets 2 and 10.
    if (!signature || signature->size() != 74) {
        return fail(signature_invalid + "a assinatura não tem 74 bytes em Base64.");
    }
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) {
        return fail(signature_invalid + "a assinatura global não tem 64 bytes em Base64.");
    }
    // The algorithm is the signature's first two bytes; "Ed" gets its own refusal text, so the
    // signer knows to sign again in the current format.
    const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
    if (algorithm == "Ed") {
        return fail("A assinatura da atualização está no formato antigo de minisign (\"Ed\"), que não é "
                    "aceito; o pacote precisa ser assinado no formato atual (\"ED\").");
    }
    if (algorithm != "ED") {
        return fail("A assinatura da atualização usa um algoritmo desconhecido.");
    }
    // lines[2] begins with trusted_prefix, as checked above, so the subtraction cannot wrap; only
    // the comment's own bytes are bounded.
    if (lines[2].size() - trusted_prefix.size() > trusted_comment_max) {
        return fail(signature_invalid + "o comentário confiável passa de " +
                    std::to_string(trusted_comment_max) + " bytes.");
    }
    Signature result;
    copy_into(result.key_id, std::span(*signature).subspan(2, 8));
    copy_into(result.signature, std::span(*signature).subspan(10, 64));
    result.trusted_comment = lines[2].substr(trusted_prefix.size());
    copy_into(result.global_signature, *global);
    return result;
}

std::expected<Verifier, std::string> Verifier::create(const PublicKey& key, Signature signature) {
    if (signature.key_id != key.key_id) {
        return fail("A atualização foi assinada com outra chave, não com a chave de atualização do Velkora.");
    }
    HashHandle hash = open_blake2b_512();
    if (!hash) {
        return fail("Não foi possível calcular o hash BLAKE2b-512 da atualização.");
    }
    return Verifier(key, std::move(signature), std::move(hash));
}

Verifier::Verifier(const PublicKey& key, Signature signature, HashHandle hash)
    : key_(key), signature_(std::move(signature)), hash_(std::move(hash)) {}

void Verifier::update(std::span<const std::uint8_t> bytes) {
    gcry_md_write(hash_.get(), bytes.data(), bytes.size());
}

std::expected<void, std::string> Verifier::finish() {
    // The digest is read from the running hash after every update call; BLAKE2b-512 gives 64
    // bytes.
    const unsigned char* digest = gcry_md_read(hash_.get(), GCRY_MD_BLAKE2B_512);
    if (digest == nullptr || !ed25519_verify(key_.key, signature_.signature, std::span(digest, 64))) {
        return fail("A assinatura da atualização não confere com o pacote baixado.");
    }
    // The global signature's message is the 64-byte package signature followed by the trusted
    // comment's bytes, at most 64 + 1024 bytes, which stays within ed25519_max_message.
    std::vector<std::uint8_t> signed_comment(signature_.signature.begin(), signature_.signature.end());
    signed_comment.insert(signed_comment.end(), signature_.trusted_comment.begin(),
                          signature_.trusted_comment.end());
    // This is checked only after the package signature passes, so a wrong package is reported as
    // such before any change to the comment.
    if (!ed25519_verify(key_.key, signature_.global_signature, signed_comment)) {
        return fail("O comentário confiável da assinatura da atualização foi alterado.");
    }
    return {};
}

} // namespace velkora::updater::minisign
