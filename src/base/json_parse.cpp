#include "base/json.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velkora {
namespace {

using Members = Json::object_t::Container;

// The library's own tree builder finds each new member's place by a search through the members before
// it, which costs the square of an object's width. This one appends, looks for repeated names once per
// object, and stops at the first value past a bound.
class BoundedTree final : public nlohmann::json_sax<Json> {
  public:
    explicit BoundedTree(const JsonBounds& bounds) : bounds_(bounds) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }

    bool key(string_t& name) override {
        if (++open_.back().members > bounds_.max_members) {
            return refuse(JsonRefusal::too_many_members);
        }
        key_ = std::move(name);
        return true;
    }

    bool end_object() override {
        merge_repeated_names(members_of(*open_.back().container));
        open_.pop_back();
        return true;
    }

    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
        return refuse(JsonRefusal::invalid);
    }

    std::expected<Json, JsonRefusal> result(bool parsed) {
        if (!parsed) {
            return std::unexpected(refusal_);
        }
        return std::move(root_);
    }

  private:
    struct Open {
        Json* container;
        std::size_t members;
    };

    static Members& members_of(Json& object) { return object.get_ref<Json::object_t&>(); }

    bool refuse(JsonRefusal why) {
        refusal_ = why;
        return false;
    }

    // Puts the value where the text has it; its place stays put while it is open, as nothing is added to
    // the container that holds it until it has closed.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back().container;
        if (container.is_array()) {
            return &container.get_ref<Json::array_t&>().emplace_back(std::move(value));
        }
        return &members_of(container).emplace_back(std::move(key_), std::move(value)).second;
    }

    bool add(Json value) {
        if (++values_ > bounds_.max_values) {
            return refuse(JsonRefusal::too_many_values);
        }
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (++values_ > bounds_.max_values) {
            return refuse(JsonRefusal::too_many_values);
        }
        if (open_.size() >= static_cast<std::size_t>(std::max(bounds_.max_depth, 0))) {
            return refuse(JsonRefusal::too_deep);
        }
        open_.push_back(Open{place(std::move(container)), 0});
        return true;
    }

    // Text that names a member twice (JSON.stringify never writes it): the later value in the earlier
    // one's place, as the library's own parse has it.
    static void merge_repeated_names(Members& members) {
        if (members.size() < 2) {
            return;
        }
        std::unordered_set<std::string_view> names;
        names.reserve(members.size());
        const bool repeated = std::ranges::any_of(
            members, [&](const auto& member) { return !names.insert(member.first).second; });
        if (!repeated) {
            return;
        }
        std::unordered_map<std::string_view, std::size_t> kept_at;
        kept_at.reserve(members.size());
        Members kept;
        for (auto& [name, value] : members) {
            const auto [at, first] = kept_at.try_emplace(name, kept.size());
            if (first) {
                kept.emplace_back(name, std::move(value));
            } else {
                kept[at->second].second = std::move(value);
            }
        }
        members = std::move(kept);
    }

    JsonBounds bounds_;
    Json root_;
    std::vector<Open> open_;
    std::string key_;
    std::size_t values_ = 0;
    JsonRefusal refusal_ = JsonRefusal::invalid;
};

} // namespace

std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, const JsonBounds& bounds) {
    // The library takes a NUL byte for the end of the input and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected(JsonRefusal::invalid);
    }
    BoundedTree tree(bounds);
    const bool parsed = Json::sax_parse(text, &tree, Json::input_format_t::json, true);
    return tree.result(parsed);
}

std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, int max_depth) {
    return parse_json_within(text, JsonBounds{.max_depth = max_depth});
}

std::optional<Json> parse_json(std::string_view text) {
    auto parsed = parse_json_within(text, json_max_depth);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

} // namespace velkora
