/*
 * Reads and writes the backup file as JSON. Reading runs the nlohmann SAX parser into a Node tree
 * that keeps every object member in order, duplicates included. It then maps that tree onto a
 * BackupMap record by record and refuses the whole file on any unexpected kind, range or repeated
 * field. Records may be objects with named members or arrays holding the field values by position.
 * Writing bypasses the library: BackupWriter emits a fixed two-space-indented layout with members
 * in declaration order.
 */
#include "tweaks/backup_json.hpp"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>

namespace velkora::tweaks {
namespace {

// ---- Reading ---------------------------------------------------------------------------------------

// The parsed text with every member kept, duplicates included, which a DOM would fold away.
struct Node {
    // Unsigned is kept apart because only non-negative integers can be valid field values; every
    // other number just needs a kind so that it gets refused.
    enum class Kind { Null, Boolean, Unsigned, OtherNumber, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t number = 0; // Unsigned only: the reader gives signed integers and fractions other kinds
    std::string text;
    std::vector<Node> children;    // array elements, or object member values
    std::vector<std::string> keys; // objects: the key of each child, duplicates kept
};

// Arrays and objects this deep or deeper refuse the file; the file's own records nest six deep.
constexpr std::size_t refused_depth = 128;

// Receives the parser's events and grows root_ from them, with open_ as the stack of containers
// being filled, innermost last. A handler returning false stops the parse, and the parse then
// counts as failed.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    // put never returns null; the comparison just yields the true that keeps the parse going.
    bool null() { return put(Node::Kind::Null) != nullptr; }
    bool boolean(bool value) {
        put(Node::Kind::Boolean)->boolean = value;
        return true;
    }
    // Only numbers with a minus sign arrive here, -0 included.
    bool number_integer(json::number_integer_t) { return put(Node::Kind::OtherNumber) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) {
        put(Node::Kind::Unsigned)->number = value;
        return true;
    }
    bool number_float(json::number_float_t, const json::string_t&) {
        return put(Node::Kind::OtherNumber) != nullptr;
    }
    bool string(json::string_t& value) {
        put(Node::Kind::String)->text = std::move(value);
        return true;
    }
    // JSON text cannot produce binary values; refusing one ends the parse.
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(put(Node::Kind::Object)); }
    // Each key adds an empty child at once, so the value's event that follows fills that very slot
    // through put's back().
    bool key(json::string_t& name) {
        open_.back()->keys.push_back(std::move(name));
        open_.back()->children.emplace_back();
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(put(Node::Kind::Array)); }
    bool end_array() { return close(); }
    // Any syntax error stops the parse, and sax_parse then returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Node& root() { return root_; }

  private:
    // Only the last child of an open container is ever open, so earlier pointers stay valid.
    Node* put(Node::Kind kind) {
        // With nothing open, the value is the document itself and lands in root_.
        Node* slot = &root_;
        if (!open_.empty()) {
            Node* parent = open_.back();
            // An array gets a new element for each value, while an object's slot was already made
            // by key().
            slot = parent->kind == Node::Kind::Array ? &parent->children.emplace_back()
                                                     : &parent->children.back();
        }
        slot->kind = kind;
        return slot;
    }
    bool open(Node* container) {
        open_.push_back(container);
        // The depth counts the container just pushed, so the 128th nested level is refused; it
        // stays pushed because the parse stops there anyway.
        return open_.size() < refused_depth;
    }
    bool close() {
        // The parser sends an end event only for a container it opened, so open_ holds an entry
        // here.
        open_.pop_back();
        return true;
    }

    Node root_;
    std::vector<Node*> open_;
};

// Returns either the complete tree or nullopt; a partial tree never leaves this function.
std::optional<Node> parse_tree(std::string_view bytes) {
    // The JSON library skips a UTF-8 byte-order mark by itself; the file may not start with one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    // The library takes a NUL byte for the end of the input and would ignore whatever follows it.
    if (bytes.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    TreeBuilder builder;
    try {
        // Plain JSON, strict so that trailing data after the value fails, and comments are not
        // ignored.
        if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                       nlohmann::json::input_format_t::json, true, false)) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt; // nothing of the library's may escape the reader
    }
    return std::move(builder.root());
}

// A record's own fields, by name, in declaration order: each at most once; any other member is ignored.
// Written as an array, the record holds exactly its field values in that order.
template <std::size_t N>
std::optional<std::array<const Node*, N>> record_fields(const Node& record,
                                                        const std::array<std::string_view, N>& fields) {
    std::array<const Node*, N> found{};
    // In array form the length must match exactly; for example, a RawVal written as [3, [1, 2]]
    // gives vtype 3 and bytes 1, 2.
    if (record.kind == Node::Kind::Array) {
        if (record.children.size() != N) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < N; ++i) {
            found[i] = &record.children[i];
        }
        return found;
    }
    if (record.kind != Node::Kind::Object) {
        return std::nullopt;
    }
    // Each member is compared with every field name, so two "path" members refuse the record,
    // while unknown keys match nothing and are skipped.
    for (std::size_t member = 0; member < record.keys.size(); ++member) {
        for (std::size_t i = 0; i < N; ++i) {
            if (record.keys[member] == fields[i]) {
                if (found[i] != nullptr) {
                    return std::nullopt;
                }
                found[i] = &record.children[member];
            }
        }
    }
    // Fields absent from an object stay null in the result; callers decide which of them are
    // required.
    return found;
}

template <std::size_t N> bool all_present(const std::array<const Node*, N>& fields) {
    for (const Node* field : fields) {
        if (field == nullptr) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> read_string(const Node& node) {
    if (node.kind != Node::Kind::String) {
        return std::nullopt;
    }
    return node.text;
}

std::optional<std::uint32_t> read_number(const Node& node, std::uint64_t max) {
    // The max bounds the value before the narrowing cast; callers pass 0xFFFFFFFF for a type and
    // 255 for a byte, so a 256 in a bytes array refuses the file.
    if (node.kind != Node::Kind::Unsigned || node.number > max) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(node.number);
}

// "Hkcu" or "Hklm"; also an object with that one key whose value is null or an empty object.
std::optional<Hive> read_hive(const Node& node) {
    if (node.kind == Node::Kind::String) {
        return parse_hive_name(node.text);
    }
    if (node.kind != Node::Kind::Object || node.keys.size() != 1) {
        return std::nullopt;
    }
    // keys has exactly one entry here, and key() gave every key a child, so front() is that
    // member's value.
    const Node& value = node.children.front();
    const bool empty_value =
        value.kind == Node::Kind::Null || (value.kind == Node::Kind::Object && value.keys.empty());
    if (!empty_value) {
        return std::nullopt;
    }
    return parse_hive_name(node.keys.front());
}

std::optional<RawVal> read_raw_val(const Node& node) {
    // Both fields are required; unlike prev in RegBackup, neither may be missing.
    auto fields = record_fields<2>(node, {"vtype", "bytes"});
    if (!fields || !all_present(*fields)) {
        return std::nullopt;
    }
    const auto [vtype_node, bytes_node] = *fields;
    auto vtype = read_number(*vtype_node, 0xFFFFFFFF);
    if (!vtype || bytes_node->kind != Node::Kind::Array) {
        return std::nullopt;
    }
    RawVal raw{*vtype, {}};
    raw.bytes.reserve(bytes_node->children.size());
    for (const Node& element : bytes_node->children) {
        auto byte = read_number(element, 255);
        if (!byte) {
            return std::nullopt;
        }
        raw.bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return raw;
}

std::optional<RegBackup> read_reg_backup(const Node& node) {
    auto fields = record_fields<4>(node, {"hive", "path", "name", "prev"});
    if (!fields) {
        return std::nullopt;
    }
    const auto [hive_node, path_node, name_node, prev_node] = *fields;
    if (hive_node == nullptr || path_node == nullptr || name_node == nullptr) {
        return std::nullopt; // a missing `prev` alone reads as null
    }
    auto hive = read_hive(*hive_node);
    auto path = read_string(*path_node);
    auto name = read_string(*name_node);
    if (!hive || !path || !name) {
        return std::nullopt;
    }
    RegBackup backup{*hive, std::move(*path), std::move(*name), std::nullopt};
    // A null prev and an absent prev both mean the value did not exist; any other kind must read
    // as a full RawVal, or the entry is refused.
    if (prev_node != nullptr && prev_node->kind != Node::Kind::Null) {
        backup.prev = read_raw_val(*prev_node);
        if (!backup.prev) {
            return std::nullopt;
        }
    }
    return backup;
}

std::optional<Registry> read_registry(const Node& entries_node) {
    if (entries_node.kind != Node::Kind::Array) {
        return std::nullopt;
    }
    Registry registry;
    registry.entries.reserve(entries_node.children.size());
    // A single bad entry refuses the whole Registry record, and with it the file.
    for (const Node& element : entries_node.children) {
        auto entry = read_reg_backup(element);
        if (!entry) {
            return std::nullopt;
        }
        registry.entries.push_back(std::move(*entry));
    }
    return registry;
}

std::optional<PowerPlan> read_power_plan(const Node& previous_node, const Node& created_node,
                                         const Node& owned_node) {
    auto previous = read_string(previous_node);
    auto created = read_string(created_node);
    // owned must be a real JSON boolean; 0 or "false" are refused.
    if (!previous || !created || owned_node.kind != Node::Kind::Boolean) {
        return std::nullopt;
    }
    return PowerPlan{std::move(*previous), std::move(*created), owned_node.boolean};
}

std::optional<TweakBackup> read_tweak_backup(const Node& node) {
    // The variant decides which members are the record's own, so `kind` is found first, wherever it is.
    const Node* kind = nullptr;
    // In array form, kind is the first element, which matches the first field name of both record
    // layouts.
    if (node.kind == Node::Kind::Array) {
        kind = node.children.empty() ? nullptr : &node.children.front();
    } else if (node.kind == Node::Kind::Object) {
        for (std::size_t member = 0; member < node.keys.size(); ++member) {
            if (node.keys[member] == "kind") {
                // A second "kind" member refuses the record, since the two could select different
                // variants.
                if (kind != nullptr) {
                    return std::nullopt;
                }
                kind = &node.children[member];
            }
        }
    }
    if (kind == nullptr || kind->kind != Node::Kind::String) {
        return std::nullopt;
    }
    if (kind->text == "Registry") {
        // The record is then read again against the chosen layout, which also checks the array
        // length: a Registry array needs exactly two elements, a PowerPlan array four.
        auto fields = record_fields<2>(node, {"kind", "entries"});
        if (!fields || !all_present(*fields)) {
            return std::nullopt;
        }
        // Index 1 is the entries node; all_present has already ruled out null.
        return read_registry(*(*fields)[1]);
    }
    if (kind->text == "PowerPlan") {
        auto fields = record_fields<4>(node, {"kind", "previous", "created", "owned"});
        if (!fields || !all_present(*fields)) {
            return std::nullopt;
        }
        return read_power_plan(*(*fields)[1], *(*fields)[2], *(*fields)[3]);
    }
    // Any other kind string, for example "Service", refuses the record.
    return std::nullopt;
}

// ---- Writing ---------------------------------------------------------------------------------------

class BackupWriter {
  public:
    // Moves the text out, leaving the buffer in an unspecified state, so it is called once, after
    // map.
    std::string take() { return std::move(out_); }

    // An empty map becomes "{}" with no line break; otherwise each tweak id becomes one member at
    // indent 1, in std::map order, which is ascending by id.
    void map(const BackupMap& backups) {
        if (backups.empty()) {
            out_ += "{}";
            return;
        }
        out_ += "{\n";
        std::size_t left = backups.size();
        for (const auto& [id, backup] : backups) {
            member_key(1, id);
            tweak_backup(1, backup);
            // left counts down so that every member except the last is followed by a comma.
            line_end(--left > 0);
        }
        out_ += "}";
    }

  private:
    // Writes one record as an object whose first member is kind. The opening brace continues the
    // key's line, and the closing brace is indented to the key's level.
    void tweak_backup(int level, const TweakBackup& backup) {
        out_ += "{\n";
        // The variant has exactly two alternatives, so the else branch handles the PowerPlan.
        if (const auto* registry = std::get_if<Registry>(&backup)) {
            string_member(level + 1, "kind", "Registry", true);
            member_key(level + 1, "entries");
            entries(level + 1, registry->entries);
            // entries ends without a newline, so one is added before the closing brace.
            out_ += "\n";
        } else {
            const auto& plan = std::get<PowerPlan>(backup);
            string_member(level + 1, "kind", "PowerPlan", true);
            string_member(level + 1, "previous", plan.previous, true);
            string_member(level + 1, "created", plan.created, true);
            member_key(level + 1, "owned");
            out_ += plan.owned ? "true\n" : "false\n";
        }
        indent(level);
        out_ += "}";
    }

    void entries(int level, const std::vector<RegBackup>& list) {
        if (list.empty()) {
            out_ += "[]";
            return;
        }
        out_ += "[\n";
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The caller indents each element because reg_backup, like the other record writers,
            // starts right at its opening brace.
            indent(level + 1);
            reg_backup(level + 1, list[i]);
            line_end(i + 1 < list.size());
        }
        indent(level);
        out_ += "]";
    }

    void reg_backup(int level, const RegBackup& entry) {
        out_ += "{\n";
        string_member(level + 1, "hive", hive_name(entry.hive), true);
        string_member(level + 1, "path", entry.path, true);
        string_member(level + 1, "name", entry.name, true);
        member_key(level + 1, "prev");
        if (entry.prev) {
            raw_val(level + 1, *entry.prev);
        } else {
            out_ += "null";
        }
        out_ += "\n";
        indent(level);
        out_ += "}";
    }

    void raw_val(int level, const RawVal& raw) {
        out_ += "{\n";
        member_key(level + 1, "vtype");
        // vtype is always followed by bytes, so its comma is fixed.
        out_ += std::to_string(raw.vtype) + ",\n";
        member_key(level + 1, "bytes");
        if (raw.bytes.empty()) {
            out_ += "[]\n";
        } else {
            out_ += "[\n";
            for (std::size_t i = 0; i < raw.bytes.size(); ++i) {
                indent(level + 2);
                // A uint8_t promotes to int for to_string, giving digits such as "255" rather than
                // a raw character.
                out_ += std::to_string(raw.bytes[i]);
                line_end(i + 1 < raw.bytes.size());
            }
            indent(level + 1);
            out_ += "]\n";
        }
        indent(level);
        out_ += "}";
    }

    void string_member(int level, std::string_view key, std::string_view value, bool comma) {
        member_key(level, key);
        quoted(value);
        line_end(comma);
    }

    void member_key(int level, std::string_view key) {
        indent(level);
        quoted(key);
        out_ += ": ";
    }

    void line_end(bool comma) { out_ += comma ? ",\n" : "\n"; }
    void indent(int level) { out_.append(static_cast<std::size_t>(level) * 2, ' '); }

    // Only the escapes JSON requires; everything else, non-ASCII included, goes out unchanged.
    void quoted(std::string_view text) {
        out_ += '"';
        for (const char c : text) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    std::array<char, 8> escape{};
                    // Eight chars hold the six-character escape plus its terminating NUL.
                    std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
                    out_ += escape.data();
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    std::string out_;
};

} // namespace

// The root must be an object mapping tweak id to record; anything else, a top-level array
// included, refuses the file, as does any record that fails to read.
std::optional<BackupMap> parse_backup_text(std::string_view bytes) {
    const std::optional<Node> root = parse_tree(bytes);
    if (!root || root->kind != Node::Kind::Object) {
        return std::nullopt;
    }
    BackupMap map;
    for (std::size_t member = 0; member < root->keys.size(); ++member) {
        auto backup = read_tweak_backup(root->children[member]);
        if (!backup) {
            return std::nullopt;
        }
        // A repeated id is refused like a repeated field: keeping either record would drop the other at
        // the next save.
        if (!map.try_emplace(root->keys[member], std::move(*backup)).second) {
            return std::nullopt;
        }
    }
    return map;
}

// Returns the whole file text, ending at the closing brace with no trailing newline.
std::string backup_text(const BackupMap& map) {
    BackupWriter writer;
    writer.map(map);
    return writer.take();
}

} // namespace velkora::tweaks
