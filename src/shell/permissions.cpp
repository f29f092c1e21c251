/*
 * Builds the command grant table from the permission JSON and checks each page call against it.
 * parse grants every listed command of every plugin under the same window patterns and context,
 * attaches scope entries to the named grants, then erases the denied names, so a denial outweighs
 * a grant. check needs the name to be granted, a local page where the grant requires one, and a
 * window label that matches one of the glob patterns.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace velkora::shell {
namespace {

std::vector<std::string> texts_of(const Json& array) {
    std::vector<std::string> texts;
    for (const Json& item : array) {
        // get<std::string> throws on a non-string item, which parse reports as malformed data.
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative match with one backtrack point: the last '*' seen.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    // For pattern "a*c" and text "abxc": a matches, the star is recorded with resume 1, c fails
    // against b and x so resume moves to 2 and then 3, and c matches at 3.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string not_allowed_by_acl(std::string_view full_name) {
    return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::expected<Permissions, std::string> Permissions::parse(std::string_view json_text) {
    const auto data = parse_json(json_text);
    if (!data || !data->is_object()) {
        return std::unexpected("the permission data is not a JSON object");
    }
    try {
        Permissions permissions;
        const auto windows = texts_of(data->at("windows"));
        // One context applies to every grant: only the text "local" limits them to the program's
        // own page.
        const bool local_only = data->at("context").get<std::string>() == "local";
        for (const auto& [plugin, commands] : data->at("granted").items()) {
            for (const std::string& command : texts_of(commands)) {
                // Full names take the form plugin:{plugin}|{command}; a command listed twice
                // overwrites the same grant.
                permissions.grants_["plugin:" + plugin + "|" + command] = Grant{windows, local_only, {}};
            }
        }
        for (const auto& [name, scope_id] : data->at("scoped").items()) {
            // Scope ids are looked up in scopes by their decimal text, so scope 3 is scopes["3"].
            const Json& scope = data->at("scopes").at(std::to_string(scope_id.get<int>()));
            auto& grant = permissions.grants_.at(name);
            for (const Json& entry : scope.at("allow")) {
                grant.scope.push_back(entry);
            }
        }
        // Denials run after grants and scopes and remove a name whatever it was granted; denying a
        // name that has no grant changes nothing.
        for (const Json& denied : data->at("denied")) {
            permissions.grants_.erase(denied.get<std::string>());
        }
        return permissions;
    } catch (const Json::exception& fault) {
        return std::unexpected(std::string("the permission data is malformed: ") + fault.what());
    }
}

std::expected<std::vector<Json>, std::string>
Permissions::check(std::string_view full_name, std::string_view label, bool local_page) const {
    const auto found = grants_.find(full_name);
    // Every reason for refusal gives the same text, so the page cannot tell an ungranted command
    // from a wrong window or a page that is not local.
    if (found == grants_.end() || (found->second.local_only && !local_page) ||
        std::ranges::none_of(found->second.window_patterns,
                             [&](const std::string& pattern) { return glob_match(pattern, label); })) {
        return std::unexpected(not_allowed_by_acl(full_name));
    }
    // The scope is returned as a copy; an unscoped grant gives an empty list.
    return found->second.scope;
}

std::vector<std::string> Permissions::granted_commands() const {
    std::vector<std::string> names;
    for (const auto& [name, grant] : grants_) {
        // The names come out in the map's sorted order.
        names.push_back(name);
    }
    return names;
}

} // namespace velkora::shell
