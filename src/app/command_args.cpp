/*
 * Reads one named argument out of a page call's arguments, and turns each failure into the text
 * the page is rejected with. Every reader starts with lookup, which accepts only a JSON object
 * that holds the key. read_text, read_bool and read_texts then check the JSON type, and read_level
 * builds on read_text and parse_level. Each error, whatever its cause, begins with the prefix
 * argument_error builds, which names the key and then the command.
 */
#include "app/command_args.hpp"

namespace velkora::app {
namespace {

// Example: cmd "apply_tweak", key "id" and detail "x" give "invalid args `id` for command
// `apply_tweak`: x".
std::string argument_error(std::string_view cmd, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(detail);
}

// The value under `key`, or the argument error for a bytes payload or a missing key.
Arg<const Json*> lookup(const CallArgs& args, std::string_view cmd, std::string_view key) {
    // Arguments sent as a byte array have no keys, so any key read on them fails here.
    const auto* json = std::get_if<Json>(&args);
    if (json == nullptr) {
        return std::unexpected(argument_error(cmd, key,
                                              "command " + std::string(cmd) + " expected a value for key " +
                                                  std::string(key) + " but the IPC call used a bytes payload"));
    }
    // A JSON value that is not an object, such as an array, number or null, falls through to the
    // missing-key error, the same as an object without the key.
    if (json->is_object()) {
        if (auto found = json->find(std::string(key)); found != json->end()) {
            // Points into args, so the pointer is only usable while args lives unchanged.
            return &*found;
        }
    }
    return std::unexpected(
        argument_error(cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
}

// Describes the wrong value for type_mismatch. Scalars show their text (5 gives "integer `5`"),
// strings are quoted and escaped by to_json_text, and arrays and objects are named only by kind.
std::string unexpected_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + to_json_text(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

std::string type_mismatch(const Json& found, std::string_view expected) {
    return "invalid type: " + unexpected_value(found) + ", expected " + std::string(expected);
}

Arg<std::string> read_text(const CallArgs& args, std::string_view cmd, std::string_view key) {
    auto value = lookup(args, cmd, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!(*value)->is_string()) {
        return std::unexpected(argument_error(cmd, key, type_mismatch(**value, "a string")));
    }
    return (*value)->get<std::string>();
}

Arg<bool> read_bool(const CallArgs& args, std::string_view cmd, std::string_view key) {
    auto value = lookup(args, cmd, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!(*value)->is_boolean()) {
        return std::unexpected(argument_error(cmd, key, type_mismatch(**value, "a boolean")));
    }
    return (*value)->get<bool>();
}

Arg<std::vector<std::string>> read_texts(const CallArgs& args, std::string_view cmd, std::string_view key) {
    auto value = lookup(args, cmd, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!(*value)->is_array()) {
        return std::unexpected(argument_error(cmd, key, type_mismatch(**value, "a sequence")));
    }
    std::vector<std::string> texts;
    // An empty array yields an empty list.
    texts.reserve((*value)->size());
    for (const Json& element : **value) {
        // One non-string element rejects the whole list, and the message describes that element,
        // not the array.
        if (!element.is_string()) {
            return std::unexpected(argument_error(cmd, key, type_mismatch(element, "a string")));
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

Arg<tweaks::Level> read_level(const CallArgs& args, std::string_view cmd, std::string_view key) {
    auto text = read_text(args, cmd, key);
    if (!text) {
        return std::unexpected(text.error());
    }
    // The accepted names in the message below are fixed text here, not taken from parse_level.
    if (auto level = tweaks::parse_level(*text)) {
        return *level;
    }
    return std::unexpected(argument_error(
        cmd, key, "unknown variant `" + *text + "`, expected one of `leve`, `medio`, `extremo`"));
}

} // namespace velkora::app
