#include "platform/launch.hpp"

#include <algorithm>
#include <charconv>

namespace velkora::platform {
namespace {

constexpr std::string_view secure_scheme = "https://";
// INTERNET_MAX_URL_LENGTH is 2,083; a link of ours is far shorter.
constexpr std::size_t longest_address = 2048;
constexpr std::string_view refused_characters = "\"<>\\^`{|}";

bool plain_url_character(char c) {
    return c > ' ' && c < 0x7f && refused_characters.find(c) == std::string_view::npos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number of at most max_digits digits, no sign, no leading zero, at most max_value.
bool is_decimal(std::string_view text, std::size_t max_digits, unsigned max_value) {
    if (text.empty() || text.size() > max_digits || !std::ranges::all_of(text, is_digit) ||
        (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value <= max_value;
}

// Four decimal parts. Leading zeros are refused: some parsers read them as octal.
bool is_ipv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        if ((dot == std::string_view::npos) != (part == 3) || !is_decimal(text.substr(0, dot), 3, 255)) {
            return false;
        }
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return true;
}

// Groups of up to four hex digits between colons, the last two of them perhaps an IPv4 address; adds
// how many 16-bit groups it found.
bool count_ipv6_groups(std::string_view text, bool ipv4_at_end, int& groups) {
    if (text.empty()) {
        return true;
    }
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && ipv4_at_end && group.find('.') != std::string_view::npos) {
            groups += 2;
            return is_ipv4(group);
        }
        if (group.empty() || group.size() > 4 || !std::ranges::all_of(group, is_hex_digit)) {
            return false;
        }
        ++groups;
        if (colon == std::string_view::npos) {
            return true;
        }
        text = text.substr(colon + 1);
    }
}

// An IPv6 address as RFC 4291 writes it, without a zone.
bool is_ipv6(std::string_view text) {
    int groups = 0;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        return count_ipv6_groups(text, true, groups) && groups == 8;
    }
    const std::string_view tail = text.substr(gap + 2);
    return tail.find("::") == std::string_view::npos &&
           count_ipv6_groups(text.substr(0, gap), false, groups) && count_ipv6_groups(tail, true, groups) &&
           groups <= 7;
}

bool is_label(std::string_view label) {
    return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
           std::ranges::all_of(label, [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
}

// Letters, digits and hyphens in labels of 1 to 63, no hyphen at either end of one, 253 in all. The last
// label begins with a letter, as every top-level domain does: a host ending in a number is an address
// to a browser, and only is_ipv4's form of one is taken.
bool is_dns_name(std::string_view text) {
    if (text.size() > 253) {
        return false;
    }
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view label = text.substr(0, dot);
        if (!is_label(label)) {
            return false; // an empty one included: two dots, or one at either end
        }
        if (dot == std::string_view::npos) {
            return is_letter(label.front());
        }
        text = text.substr(dot + 1);
    }
}

bool is_port(std::string_view text) {
    return is_decimal(text, 5, 65535) && text != "0";
}

// host[:port], the host a name or an IP address (IPv6 in brackets), and nothing before it: a user part
// ("user:pass@", "velkora.app@") would show one host and reach another.
bool is_host_and_port(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    std::string_view port;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !is_ipv6(authority.substr(1, close - 1))) {
            return false;
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return false;
        }
        has_port = !after.empty();
        port = has_port ? after.substr(1) : std::string_view();
    } else {
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (!is_ipv4(host) && !is_dns_name(host)) {
            return false;
        }
        has_port = colon != std::string_view::npos;
        port = has_port ? authority.substr(colon + 1) : std::string_view();
    }
    return !has_port || is_port(port);
}

} // namespace

bool is_openable_web_address(std::string_view address) {
    if (!address.starts_with(secure_scheme) || address.size() > longest_address ||
        !std::ranges::all_of(address, plain_url_character)) {
        return false;
    }
    const std::string_view rest = address.substr(secure_scheme.size());
    return is_host_and_port(rest.substr(0, rest.find_first_of("/?#")));
}

} // namespace velkora::platform
