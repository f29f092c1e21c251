#pragma once

#include "shell/request_key.hpp"

#include <string>
#include <string_view>

namespace velkora::shell {

// The page-side call interface, injected at document start before any of the page's scripts:
//   window.velkora.invoke(cmd, args = {}) → Promise, resolved with the reply or rejected with the error
//   value; new window.velkora.Channel(onmessage), passed as an argument value, receiving messages in order.
// The key lives in the script's closure only. The script runs in strict mode and binds the web view's
// message transport once, at document start; without one there, every call is rejected.
std::string render_bootstrap_script(const RequestKey& key);

// The name of the web view's message handler the bootstrap posts to.
inline constexpr std::string_view message_handler_name = "velkora";

// The page-side function a reply or channel message is delivered to, by the id the page gave.
std::string page_callback(std::uint64_t id);

} // namespace velkora::shell
