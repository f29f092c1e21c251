/*
 * Parses the update manifest's JSON into a Manifest, turning each failure into a short Portuguese
 * sentence. parse_shallow bounds the size and depth before anything is read. parse_manifest then
 * checks the version, the optional notes and date, and the entry of the first listed platform that
 * the manifest holds, and keeps the whole JSON as raw.
 */
#include "updater/manifest.hpp"

#include <algorithm>

namespace velkora::updater {
namespace {

std::unexpected<std::string> invalid(std::string detail) {
    return std::unexpected(std::move(detail));
}

// Wraps a key or platform name in double quotes for the error texts, so url becomes "url".
std::string in_quotes(std::string_view name) {
    std::string text(1, '"');
    text.append(name);
    text += '"';
    return text;
}

// A text field that may be left out (or null).
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key and an explicit null both count as absent; any other value that is not a
    // string is an error.
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return invalid("o campo " + in_quotes(key) + " não é um texto");
    }
    return found->get<std::string>();
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key,
                                                      const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        // `where` ends in a space, as in "o manifesto ", so that each message reads as one
        // sentence.
        return invalid(where + "não tem o campo " + in_quotes(key));
    }
    if (!found->is_string()) {
        return invalid(where + "tem um campo " + in_quotes(key) + " que não é um texto");
    }
    // An empty string is refused here, unlike optional_text, which accepts "".
    if (found->get_ref<const std::string&>().empty()) {
        return invalid(where + "tem o campo " + in_quotes(key) + " vazio");
    }
    return found->get<std::string>();
}

// The text as JSON, every array or object below manifest_max_depth cut off while it is read.
std::expected<Json, std::string> parse_shallow(std::string_view text) {
    // The size is checked before parsing, so an oversized text never reaches the JSON reader.
    if (text.size() > manifest_max_bytes) {
        return invalid(manifest_too_large());
    }
    auto json = parse_json_within(text, manifest_max_depth);
    if (!json && json.error() == JsonRefusal::too_deep) {
        return invalid("o conteúdo aninha mais de " + std::to_string(manifest_max_depth) +
                       " níveis de listas e objetos");
    }
    if (!json) {
        return invalid("o conteúdo não é JSON válido");
    }
    return std::move(*json);
}

} // namespace

std::string manifest_too_large() {
    // 1024*1024 bytes divided by 1024*1024 prints 1, so the text says 1 MiB; the integer division
    // rounds down any size that is not a whole MiB.
    return "o manifesto passa de " + std::to_string(manifest_max_bytes / (1024 * 1024)) + " MiB";
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::span<const std::string> platforms) {
    auto json = parse_shallow(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    if (!json->is_object()) {
        return invalid("o conteúdo não é um objeto JSON");
    }
    Manifest manifest;
    auto version = required_text(*json, "version", "o manifesto ");
    if (!version) {
        return std::unexpected(version.error());
    }
    const auto parsed = SemVer::parse(*version);
    if (!parsed) {
        return invalid("a versão " + in_quotes(*version) + " não é uma versão semântica");
    }
    manifest.version_text = *version;
    manifest.version = *parsed;

    auto notes = optional_text(*json, "notes");
    auto pub_date = optional_text(*json, "pub_date");
    // Both fields are read before either is checked; when both fail, the error from notes is
    // reported.
    if (!notes || !pub_date) {
        return std::unexpected(!notes ? notes.error() : pub_date.error());
    }
    manifest.notes = std::move(*notes);
    manifest.pub_date = std::move(*pub_date);

    const auto entries = json->find("platforms");
    if (entries == json->end()) {
        return invalid("o manifesto não tem o campo \"platforms\"");
    }
    if (!entries->is_object()) {
        return invalid("o campo \"platforms\" não é um objeto");
    }
    // The order of `platforms` decides which entry is taken: the first name the object contains.
    // When none is present, entry stays empty and entry_key stays "", and this is not an error.
    const auto taken = std::ranges::find_if(
        platforms, [&](const std::string& platform) { return entries->contains(platform); });
    if (taken != platforms.end()) {
        const Json& entry = entries->at(*taken);
        const std::string where = "a entrada " + in_quotes(*taken) + " ";
        if (!entry.is_object()) {
            return invalid(where + "não é um objeto");
        }
        auto url = required_text(entry, "url", where);
        auto signature = required_text(entry, "signature", where);
        if (!url || !signature) {
            return std::unexpected(!url ? url.error() : signature.error());
        }
        manifest.entry = PlatformEntry{std::move(*url), std::move(*signature)};
        manifest.entry_key = *taken;
    }
    manifest.raw = std::move(*json);
    return manifest;
}

} // namespace velkora::updater
