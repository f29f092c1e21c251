// Any file given to the updater's minisign key and signature parsers, and any text given as its
// Base64: every answer is a parsed value or one of the parsers' sentences, and what they accept
// reads back the same once written out again as minisign writes its files.
#include "clang_expected.hpp"

// One translation unit with the code under test, so that the header above comes first everywhere.
#include "base/base64.cpp"
#include "helpers/base64_text.hpp"
#include "updater/crypto.cpp"
#include "updater/minisign.cpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace velkora::updater::minisign;
using velkora::testing::base64;

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

template <std::size_t N> std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
    return {reinterpret_cast<const char*>(array.data()), N};
}

void check_error(const std::string& error, std::string_view sentence) {
    check(error.starts_with(sentence) ||
          error == "A assinatura da atualização usa um algoritmo desconhecido." ||
          error.starts_with("A assinatura da atualização está no formato antigo de minisign"));
}

void parse_both(std::string_view base64_text) {
    if (const auto key = parse_public_key(base64_text)) {
        const std::string file =
            "untrusted comment: minisign public key\n" +
            base64("Ed" + std::string(bytes_of(key->key_id)) + std::string(bytes_of(key->key))) + "\n";
        const auto again = parse_public_key(base64(file));
        check(again && again->key_id == key->key_id && again->key == key->key);
    } else {
        check_error(key.error(), "A chave pública de atualização é inválida: ");
    }
    if (const auto signature = parse_signature(base64_text)) {
        // Only the prehashed algorithm is ever accepted, and only a comment libgcrypt can check.
        check(signature->trusted_comment.size() <= trusted_comment_max);
        const std::string file = "untrusted comment: signature\n" +
                                 base64("ED" + std::string(bytes_of(signature->key_id)) +
                                        std::string(bytes_of(signature->signature))) +
                                 "\ntrusted comment: " + signature->trusted_comment + "\n" +
                                 base64(bytes_of(signature->global_signature)) + "\n";
        const auto again = parse_signature(base64(file));
        check(again && again->key_id == signature->key_id && again->signature == signature->signature &&
              again->trusted_comment == signature->trusted_comment &&
              again->global_signature == signature->global_signature);
    } else {
        check_error(signature.error(), "A assinatura da atualização está malformada: ");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    parse_both(base64(input)); // the input as the file's text
    parse_both(input);         // the input as the Base64 text the settings carry
    return 0;
}
