/*
 * Tests the minisign parsing and verification of update keys and signatures against stored
 * fixtures, each held as the Base64 form of a whole key or signature file. The helpers decode such
 * a setting into lines, let a case change one line or one byte of a line's decoded payload, and
 * encode it back, so each malformed case differs from a good fixture in a single place. Refusal
 * tests compare the exact error text. The verify helper parses key and signature, creates a
 * Verifier and feeds the package in uneven pieces before finish() gives the verdict.
 */
#include "base/base64.hpp"
#include "updater/fixtures.hpp"
#include "updater/minisign.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velkora::updater::minisign {
namespace {

using testing::base64;
using testing::fixture;

// Used in traces and to read payloads; a text that does not decode yields a placeholder instead of
// failing, so the trace of a deliberately broken setting still prints.
std::string decoded(std::string_view text) {
    const auto bytes = decode_base64(text);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not base64>");
}

// Splits at each newline; a last piece with no newline after it is dropped, so a file ending in a
// newline gives exactly its lines and no empty tail.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

// Inverse of lines: each part gets a newline after it, so splitting and then joining reproduces a
// file whose every line ends in one.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += part + "\n";
    }
    return text;
}

// The setting form of a key or signature file edited line by line.
std::string edited(const std::string& setting, const std::function<void(std::vector<std::string>&)>& edit) {
    // The setting becomes file text and then lines; the edit works on the decoded lines and the
    // result is encoded again, so the lines a case leaves alone stay as the fixture has them.
    std::vector<std::string> parts = lines(decoded(setting));
    edit(parts);
    return base64(joined(parts));
}

// A line's Base64 payload edited byte by byte.
std::string edited_payload(const std::string& line, const std::function<void(std::string&)>& edit) {
    // For a line whose payload is Base64 itself: decode it, change the raw bytes and encode again,
    // so a cut or altered byte reaches the parser as valid Base64 of the wrong content.
    std::string bytes = decoded(line);
    edit(bytes);
    return base64(bytes);
}

std::expected<void, std::string> verify(const std::string& key_setting, const std::string& signature_setting,
                                        const std::string& package) {
    const auto key = parse_public_key(key_setting);
    auto signature = parse_signature(signature_setting);
    // When both parses fail, the key's error is the one returned.
    if (!key || !signature) {
        return std::unexpected(!key ? key.error() : signature.error());
    }
    // The signature is moved into the Verifier, so *signature is not used after this.
    auto verifier = Verifier::create(*key, std::move(*signature));
    if (!verifier) {
        return std::unexpected(verifier.error());
    }
    // Uneven pieces, as a download delivers them.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(package.data());
    // Each piece is 1000 + at % 7 bytes, the same expression sizing the span and the step: at 0 a
    // piece of 1000, at 1000 a piece of 1006, at 2006 a piece of 1004; the min cuts the last piece
    // to what remains.
    for (std::size_t at = 0; at < package.size(); at += 1000 + at % 7) {
        verifier->update(std::span(bytes + at, std::min<std::size_t>(1000 + at % 7, package.size() - at)));
    }
    // The verdict comes only from finish(); nothing from update is checked.
    return verifier->finish();
}

TEST(Minisign, ReadsTheKeyIdAndKeyOfAPublicKeyFile) {
    const std::string setting = fixture("good.pub.b64");
    // The setting's length is pinned, so a changed fixture shows up here before the parse.
    ASSERT_EQ(setting.size(), 152u);
    const auto key = parse_public_key(setting);
    ASSERT_TRUE(key) << key.error();
    // The key line's payload starts with two algorithm bytes, so the key id begins at offset 2;
    // key_id is compared byte for byte with the payload from there, each char cast to uint8_t.
    const std::string payload = decoded(lines(decoded(setting))[1]);
    EXPECT_TRUE(std::equal(key->key_id.begin(), key->key_id.end(), payload.begin() + 2,
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST(Minisign, RefusesAMalformedPublicKey) {
    const std::string good = fixture("good.pub.b64");
    const std::string prefix = "A chave pública de atualização é inválida: ";
    struct Case {
        std::string setting;
        std::string error;
    };
    // Each case breaks the good fixture in one place and names the exact error expected, prefix
    // included.
    const Case cases[] = {
        // the setting is not Base64 at all, or empty
        {[&] {
             std::string text = good;
             // '!' is outside the Base64 alphabet, so the whole setting no longer decodes.
             text[0] = '!';
             return text;
         }(),
         prefix + "o texto não é Base64."},
        {"", prefix + "o texto não é Base64."},
        // the comment line is missing
        {edited(good, [](auto& l) { l.erase(l.begin()); }),
         prefix + "o arquivo da chave não tem o comentário e a chave em duas linhas."},
        // the first line is not a comment
        {edited(good, [](auto& l) { l[0] = "comment: minisign public key"; }),
         prefix + "o arquivo da chave não tem o comentário e a chave em duas linhas."},
        // the key is cut short
        {edited(good, [](auto& l) { l[1] = edited_payload(l[1], [](auto& b) { b.pop_back(); }); }),
         prefix + "a chave não tem 42 bytes em Base64."},
        // an algorithm minisign does not have
        {edited(good, [](auto& l) { l[1] = edited_payload(l[1], [](auto& b) { b[1] = 'X'; }); }),
         prefix + "o algoritmo da chave é desconhecido."},
    };
    // ASSERT_FALSE stops the test before error() would be read from a result that holds a key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + " / " + decoded(c.setting));
        const auto key = parse_public_key(c.setting);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), c.error);
    }
}

TEST(Minisign, RefusesAMalformedSignature) {
    const std::string good = fixture("good.sig.b64");
    const std::string prefix = "A assinatura da atualização está malformada: ";
    // Both the -l signature fixtures and the relabelled good one must give this text, distinct
    // from the unknown-algorithm error.
    const std::string legacy = "A assinatura da atualização está no formato antigo de minisign (\"Ed\"), que "
                               "não é aceito; o pacote precisa ser assinado no formato atual (\"ED\").";
    // One message covers both a missing line and a trusted-comment line whose label is damaged.
    const std::string shape = prefix +
                              "o arquivo não tem as quatro linhas de comentário, assinatura, comentário "
                              "confiável e assinatura global.";
    struct Case {
        std::string setting;
        std::string error;
    };
    // Signature file lines: 0 comment, 1 signature payload (two algorithm bytes, eight-byte key
    // id, 64-byte signature, 74 bytes in all), 2 trusted comment with its label, 3 global
    // signature of 64 bytes.
    const Case cases[] = {
        // not Base64
        {good.substr(0, good.size() - 1), prefix + "o texto não é Base64."},
        // the global signature is missing
        {edited(good, [](auto& l) { l.pop_back(); }), shape},
        // the trusted comment lost its label
        {edited(good, [](auto& l) { l[2] = l[2].substr(9); }), shape},
        // the signature line is cut short
        {edited(good, [](auto& l) { l[1] = edited_payload(l[1], [](auto& b) { b.pop_back(); }); }),
         prefix + "a assinatura não tem 74 bytes em Base64."},
        // the global signature is one byte too long
        {edited(good, [](auto& l) { l[3] = edited_payload(l[3], [](auto& b) { b += 'x'; }); }),
         prefix + "a assinatura global não tem 64 bytes em Base64."},
        // an algorithm that is neither "Ed" nor "ED"
        {edited(good, [](auto& l) { l[1] = edited_payload(l[1], [](auto& b) { b[1] = 'X'; }); }),
         "A assinatura da atualização usa um algoritmo desconhecido."},
        // minisign's legacy algorithm, as signed with -l and as a prehashed signature relabelled
        {fixture("legacy.sig.b64"), legacy},
        {fixture("small.legacy.sig.b64"), legacy},
        {edited(good, [](auto& l) { l[1] = edited_payload(l[1], [](auto& b) { b[1] = 'd'; }); }), legacy},
        // a trusted comment one byte longer than any release needs
        {fixture("comment_over_cap.sig.b64"), prefix + "o comentário confiável passa de 1024 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + " / " + decoded(c.setting));
        const auto signature = parse_signature(c.setting);
        ASSERT_FALSE(signature);
        EXPECT_EQ(signature.error(), c.error);
    }
}

// Each case runs the whole verify path under the trusted key; an empty expected error means the
// package must be accepted.
TEST(Minisign, AcceptsOnlyTheSignedPackageUnderTheTrustedKey) {
    const std::string key = fixture("good.pub.b64");
    const std::string package = fixture("package");
    const std::string tampered = fixture("package.tampered");
    const std::string mismatch = "A assinatura da atualização não confere com o pacote baixado.";
    // Another key's signature that claims the trusted key's id: only Ed25519 itself can tell.
    const std::string other_claiming_our_id = edited(fixture("other.sig.b64"), [&](auto& l) {
        // Bytes 2 to 9 of the key line's payload are the key id; they overwrite the same bytes of
        // the other signature's payload, so the id check passes and only the signature check can
        // refuse it, with the mismatch message.
        const std::string our_id = decoded(lines(decoded(key))[1]).substr(2, 8);
        l[1] = edited_payload(l[1], [&](auto& b) { b.replace(2, 8, our_id); });
    });
    struct Case {
        const char* why;
        std::string signature;
        // A pointer, so the cases refer to the package strings rather than holding copies.
        const std::string* package;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"prehashed (ED) signature of the package", fixture("good.sig.b64"), &package, ""},
        {"the longest trusted comment accepted", fixture("comment_at_cap.sig.b64"), &package, ""},
        {"one byte changed", fixture("good.sig.b64"), &tampered, mismatch},
        {"signed with another key", fixture("other.sig.b64"), &package,
         "A atualização foi assinada com outra chave, não com a chave de atualização do Velkora."},
        {"another key's signature under our key id", other_claiming_our_id, &package, mismatch},
        {"trusted comment changed after signing", fixture("comment.sig.b64"), &package,
         "O comentário confiável da assinatura da atualização foi alterado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The error may come from parsing, from Verifier::create or from finish; the case pins
        // only its text.
        const auto result = verify(key, c.signature, *c.package);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(Minisign, ReadsTheTrustedCommentAsSigned) {
    const auto signature = parse_signature(fixture("good.sig.b64"));
    ASSERT_TRUE(signature) << signature.error();
    // The trusted comment is read without its line label.
    EXPECT_EQ(signature->trusted_comment, "Velkora test release");
}

} // namespace
} // namespace velkora::updater::minisign
