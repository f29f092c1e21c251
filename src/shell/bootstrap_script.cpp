#include "shell/bootstrap_script.hpp"

#include "base/json.hpp"
#include "shell/channel.hpp"

namespace velkora::shell {
namespace {

// @KEY@ becomes the key as a JS string literal, @CHANNEL@ the channel reference prefix.
constexpr std::string_view bootstrap_template = R"js((() => {
  const key = @KEY@;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  // WebKit's handler answers each message through the promise postMessage returns; WebView2's has
  // no reply, so there the answer arrives by a call of the message's page callback.
  const findTransport = () => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velkora;
    if (handler) return { post: (text) => handler.postMessage(text), replies: true };
    const webview = window.chrome && window.chrome.webview;
    if (webview) return { post: (text) => webview.postMessage(text), replies: false };
    return null;
  };
  let transport = findTransport();
  const queue = [];
  const deliver = ({ id, text, settle }) => {
    if (!transport.replies) {
      register(settle, true, id);
      transport.post(text);
      return;
    }
    // The answer is the JSON text of [ok, value]; anything else is a message the shell did not answer.
    // A message the web view could not carry fails the call with the web view's error.
    transport.post(text).then(
      (answer) => {
        if (typeof answer !== "string") return;
        const [ok, value] = parse(answer);
        settle(ok, value);
      },
      (error) => settle(false, String(error)),
    );
  };
  const flush = () => {
    transport = transport || findTransport();
    if (!transport) {
      setTimeout(flush, 10);
      return;
    }
    while (queue.length > 0) deliver(queue.shift());
  };
  const send = (id, message, settle) => {
    queue.push({ id, text: stringify(message), settle });
    if (queue.length === 1) flush();
  };

  let nextId = 1;
  const register = (handler, once, id = nextId++) => {
    const name = "__velkora_cb_" + id;
    Object.defineProperty(window, name, {
      configurable: true,
      value: (...values) => {
        if (once) delete window[name];
        handler(...values);
      },
    });
    return id;
  };

  const bytesOf = (args) => {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  };
  const base64 = (bytes) => {
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary);
  };

  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const settle = (ok, value) => (ok ? resolve(value) : reject(value));
      const bytes = bytesOf(args);
      if (bytes) send(id, { key, id, cmd, bytes: base64(bytes) }, settle);
      else send(id, { key, id, cmd, args }, settle);
    });

  class Channel {
    #id;
    #next = 0;
    #arrived = new Map();
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.#id = register((index, message, large) => this.#arrive(index, message, large), false);
    }
    get id() {
      return this.#id;
    }
    #arrive(index, message, large) {
      if (large) {
        invoke("plugin:__channel__|fetch", { channel: this.#id, index }).then((fetched) =>
          this.#arrive(index, fetched, false));
        return;
      }
      this.#arrived.set(index, message);
      while (this.#arrived.has(this.#next)) {
        const next = this.#arrived.get(this.#next);
        this.#arrived.delete(this.#next);
        this.#next += 1;
        this.onmessage(next);
      }
    }
    toJSON() {
      return @CHANNEL@ + this.#id;
    }
  }

  Object.defineProperty(window, "velkora", {
    value: Object.freeze({ invoke, Channel }),
    writable: false,
    configurable: false,
  });
})();
)js";

void replace(std::string& text, std::string_view marker, std::string_view value) {
    text.replace(text.find(marker), marker.size(), value);
}

} // namespace

std::string render_bootstrap_script(const RequestKey& key) {
    std::string script(bootstrap_template);
    replace(script, "@KEY@", to_json_text(Json(key.text())));
    replace(script, "@CHANNEL@", to_json_text(Json(std::string(channel_ref_prefix))));
    return script;
}

std::string page_callback(std::uint64_t id) {
    return "window.__velkora_cb_" + std::to_string(id);
}

} // namespace velkora::shell
