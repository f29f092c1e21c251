#pragma once

#include <string_view>

namespace velkora::shell {

// The opener's link script: a primary-button click on a link that opens a new window (target "_blank"),
// or on any link with ctrl or shift held (never meta or alt), whose address is http:, https:, mailto:
// or tel:, goes to "plugin:opener|open_url" instead of the web view. Clicks the page handled are left alone.
inline constexpr std::string_view link_script = R"js((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let address;
    try {
      address = new URL(link.href, window.location.href);
    } catch {
      return;
    }
    if (!schemes.includes(address.protocol)) return;
    event.preventDefault();
    window.velkora.invoke("plugin:opener|open_url", { url: address.href }).catch(() => {});
  });
})();
)js";

} // namespace velkora::shell
