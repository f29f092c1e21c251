#pragma once

// Which plugin commands a page may call: the grant fixed when the program is built (config/permissions.json).

#include "base/json.hpp"

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell {

// '*' matches any run of characters, every other character itself.
bool glob_match(std::string_view pattern, std::string_view text);

std::string not_allowed_by_acl(std::string_view full_name);

class Permissions {
  public:
    static std::expected<Permissions, std::string> parse(std::string_view json_text);

    // For a call "plugin:{name}|{command}" from the page of window `label`: the allowed scope entries of
    // its grant (empty when unscoped), or the refusal text. `local_page`: the caller is the program's own
    // page.
    std::expected<std::vector<Json>, std::string> check(std::string_view full_name, std::string_view label,
                                                        bool local_page) const;

    std::vector<std::string> granted_commands() const;

  private:
    struct Grant {
        std::vector<std::string> window_patterns;
        bool local_only = true;
        std::vector<Json> scope;
    };
    std::map<std::string, Grant, std::less<>> grants_;
};

} // namespace velkora::shell
