#include "platform/launch.hpp"

#include <algorithm>

namespace velkora::platform {
namespace {

constexpr std::string_view secure_scheme = "https://";
// INTERNET_MAX_URL_LENGTH is 2,083; a link of ours is far shorter.
constexpr std::size_t longest_address = 2048;
constexpr std::string_view refused_characters = "\"<>\\^`{|}";

bool plain_url_character(char c) {
    return c > ' ' && c < 0x7f && refused_characters.find(c) == std::string_view::npos;
}

} // namespace

bool is_openable_web_address(std::string_view address) {
    if (!address.starts_with(secure_scheme) || address.size() > longest_address) {
        return false;
    }
    const std::string_view rest = address.substr(secure_scheme.size());
    return !rest.empty() && rest.front() != '/' && std::ranges::all_of(address, plain_url_character);
}

} // namespace velkora::platform
