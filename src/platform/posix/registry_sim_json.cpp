// The registry file's shape: a key is {"values": [...], "subkeys": [...]}, a value
// {"name", "type", "data"} with its bytes in hex, a subkey its key with a "name". A name that is
// not valid UTF-16 (an unpaired surrogate) is kept exactly as "name_utf16le" in hex instead.

#include "base/utf.hpp"
#include "platform/posix/registry_sim_store.hpp"

namespace velkora::platform::posix {
namespace {

// Lowercase only, because hex_value accepts only lowercase, so what to_hex writes is what from_hex
// reads back.
constexpr char hex_digits[] = "0123456789abcdef";

// Two characters per byte, high nibble first: the bytes {0x3A, 0x05} give "3a05".
std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(hex_digits[byte >> 4]);
        text.push_back(hex_digits[byte & 0xF]);
    }
    return text;
}

// Uppercase digits give -1 like any other character, so a file with "3A" in its data or name is
// rejected as a whole.
int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

// An odd length or any character outside 0-9a-f gives nullopt, so a truncated pair is never
// half-read: "3aff" gives {0x3A, 0xFF}, "3af" gives nothing.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The shift binds tighter than the OR, so this is (high << 4) | low: 3 and 10 give 0x3A.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// A name that utf16_to_utf8 can convert is written as "name"; otherwise each code unit goes out
// low byte first under "name_utf16le", so the unit 0xD800 becomes "00d8". A name is never written
// under both keys.
void put_name(Json& object, const std::u16string& name) {
    if (auto text = utf16_to_utf8(name)) {
        object["name"] = std::move(*text);
        return;
    }
    std::vector<std::uint8_t> units;
    for (const char16_t unit : name) {
        units.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        units.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    object["name_utf16le"] = to_hex(units);
}

// When "name" is a string, its conversion result is returned as it is, even if empty, and
// "name_utf16le" is not tried.
std::optional<std::u16string> get_name(const Json& object) {
    if (const auto name = object.find("name"); name != object.end() && name->is_string()) {
        return utf8_to_utf16(name->get_ref<const std::string&>());
    }
    if (const auto raw = object.find("name_utf16le"); raw != object.end() && raw->is_string()) {
        // from_hex already gives whole bytes; this also requires whole code units, so "00d8ff"
        // (three bytes) is rejected.
        if (auto bytes = from_hex(raw->get_ref<const std::string&>()); bytes && bytes->size() % 2 == 0) {
            return utf16le_from_bytes(*bytes);
        }
    }
    return std::nullopt;
}

// Recursive, one level per key depth: each subkey item is the child's own values and subkeys moved
// out of a nested call, plus its name, so a subkey has the same shape as the hive plus a "name".
Json key_to_json(const SimKey& key) {
    Json values = Json::array();
    for (const auto& value : key.values) {
        Json item = Json::object();
        put_name(item, value.name);
        item["type"] = value.type;
        item["data"] = to_hex(value.bytes);
        values.push_back(std::move(item));
    }
    Json subkeys = Json::array();
    for (const auto& child : key.subkeys) {
        Json item = Json::object();
        put_name(item, child->name);
        Json body = key_to_json(*child);
        item["values"] = std::move(body["values"]);
        item["subkeys"] = std::move(body["subkeys"]);
        subkeys.push_back(std::move(item));
    }
    Json object = Json::object();
    object["values"] = std::move(values);
    object["subkeys"] = std::move(subkeys);
    return object;
}

// Stops at the first malformed value or subkey and returns false, leaving the key partly filled;
// hive_from_json then drops the whole tree.
bool fill_key(SimKey& key, const Json& object) {
    if (!object.is_object()) {
        return false;
    }
    const auto values = object.find("values");
    const auto subkeys = object.find("subkeys");
    if (values == object.end() || !values->is_array() || subkeys == object.end() || !subkeys->is_array()) {
        return false;
    }
    for (const auto& item : *values) {
        // Non-objects get end() as their "not found" marker, so they fail the check below rather
        // than being looked into.
        const auto name = item.is_object() ? get_name(item) : std::nullopt;
        const auto type = item.is_object() ? item.find("type") : item.end();
        const auto data = item.is_object() ? item.find("data") : item.end();
        if (!name || type == item.end() || !type->is_number_unsigned() || data == item.end() ||
            !data->is_string()) {
            return false;
        }
        auto bytes = from_hex(data->get_ref<const std::string&>());
        // Rejects types above 32 bits before the cast below, so 4294967296 fails instead of
        // becoming 0.
        if (!bytes || type->get<std::uint64_t>() > 0xFFFFFFFFu) {
            return false;
        }
        key.set_value(*name, static_cast<std::uint32_t>(type->get<std::uint64_t>()), std::move(*bytes));
    }
    for (const auto& item : *subkeys) {
        const auto name = item.is_object() ? get_name(item) : std::nullopt;
        // The child is added before its body is checked; on failure the partial tree is dropped by
        // the caller.
        if (!name || !fill_key(*key.add_subkey(*name), item)) {
            return false;
        }
    }
    return true;
}

} // namespace

Json hive_to_json(const SimKey& hive) {
    return key_to_json(hive);
}

// Parses into a new key, so a failure leaves whatever the caller already holds untouched.
std::optional<std::shared_ptr<SimKey>> hive_from_json(const Json& document) {
    auto hive = std::make_shared<SimKey>();
    if (!fill_key(*hive, document)) {
        return std::nullopt;
    }
    return hive;
}

} // namespace velkora::platform::posix
