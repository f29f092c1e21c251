/*
 * Turns an argument value back into the channel id that a page-side Channel's toJSON wrote as the
 * prefix followed by decimal digits.
 */
#include "shell/channel.hpp"

#include <charconv>

namespace velkora::shell {

std::optional<ChannelId> channel_from_arg(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with(channel_ref_prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = std::string_view(text).substr(channel_ref_prefix.size());
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // Empty, trailing or overflowing digits give no channel. For example, the prefix followed by
    // "12x" is rejected.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return ChannelId{id};
}

} // namespace velkora::shell
