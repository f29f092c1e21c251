/*
 * Renders the page-side bootstrap script by filling the markers of a fixed JavaScript template:
 * the request key, the channel reference prefix, the message size bound and the text of the
 * too-large rejection. Each string is written as JSON text, which JavaScript reads as a string
 * literal. The rendered script builds each message's text itself with the key leading and posts it
 * through the web view's transport. It settles the call's promise from the transport's reply, or
 * from a page callback named by the call's id. page_callback gives the host the expression that
 * names such a callback, so a reply or channel message sent to an id reaches the function the
 * script registered under it.
 */
#include "shell/bootstrap_script.hpp"

#include "base/json.hpp"
#include "shell/channel.hpp"
#include "shell/page_message.hpp"

namespace velkora::shell {
namespace {

// @KEY@ becomes the key as a JS string literal, @CHANNEL@ the channel reference prefix, @LIMIT@ and
// @TOO_LARGE@ the message size bound and the rejection of a call past it.
constexpr std::string_view bootstrap_template = R"js((() => {
  "use strict";
  const key = @KEY@;
  // What a call goes through is taken now, at document start, before any script of the page runs: a page
  // that later replaces the transport's function, its prototype's or a built-in never sees a message text,
  // which holds the key. No message is an object of the page's realm that it could reach either.
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const then = Promise.prototype.then;
  const NativePromise = Promise;
  const toText = String;
  const fromCharCode = String.fromCharCode;
  const toBase64 = btoa;
  const Bytes = Uint8Array;
  const Buffer = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const keyText = stringify(key);
  // The ids of this document's calls and channels start at a random point of their own (52 random bits,
  // leaving room to count up within the integers a number holds exactly): an answer or channel message
  // still on its way to an earlier document of this window, before a reload, names nothing here.
  const random = crypto.getRandomValues(new Uint32Array(2));
  let nextId = (random[0] & 0xfffff) * 0x100000000 + random[1];
  // The transport is the one the web view put in place before this script; a page script that defines
  // one later never receives a message. WebKit's handler answers each message through the promise
  // postMessage returns; WebView2's has no reply, so there the answer arrives by a call of the message's
  // page callback.
  const bindTransport = () => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velkora;
    if (handler) {
      const post = handler.postMessage;
      return { __proto__: null, post: (text) => apply(post, handler, [text]), replies: true };
    }
    const webview = window.chrome && window.chrome.webview;
    if (webview) {
      const post = webview.postMessage;
      return { __proto__: null, post: (text) => apply(post, webview, [text]), replies: false };
    }
    return null;
  };
  const transport = bindTransport();
  // The message's text is put together here, so the key never sits in an object that JSON.stringify or a
  // toJSON of the page would be handed; the key leads, as the shell reads it first. `value` is JSON text
  // or undefined (then the member is left out).
  const send = (id, cmd, member, value, settle) => {
    if (!transport) {
      settle(false, "the shell's message channel is missing");
      return;
    }
    const text = '{"key":' + keyText + ',"id":' + id + ',"cmd":' + stringify(cmd) +
      (value === undefined ? "" : ',"' + member + '":' + value) + "}";
    // The hosts drop a text longer than this unread, which would leave the call pending for ever.
    if (text.length > @LIMIT@) {
      settle(false, @TOO_LARGE@);
      return;
    }
    if (!transport.replies) {
      register(settle, true, id);
      transport.post(text);
      return;
    }
    // The answer is the JSON text of [ok, value]; anything else is a message the shell did not answer.
    // A message the web view could not carry fails the call with the web view's error.
    apply(then, transport.post(text), [
      (answer) => {
        if (typeof answer !== "string") return;
        const reply = parse(answer);
        settle(reply[0], reply[1]);
      },
      (error) => settle(false, toText(error)),
    ]);
  };

  const register = (handler, once, id = nextId++) => {
    const name = "__velkora_cb_" + id;
    defineProperty(window, name, {
      __proto__: null,
      configurable: true,
      value: (...values) => {
        if (once) delete window[name];
        handler(...values);
      },
    });
    return id;
  };

  const bytesOf = (args) => {
    if (args instanceof Buffer) return new Bytes(args);
    if (isView(args)) return new Bytes(args.buffer, args.byteOffset, args.byteLength);
    return null;
  };
  const base64 = (bytes) => {
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += apply(fromCharCode, null, bytes.subarray(at, at + 0x8000));
    }
    return toBase64(binary);
  };

  const invoke = (cmd, args = {}) =>
    new NativePromise((resolve, reject) => {
      const id = nextId++;
      const settle = (ok, value) => (ok ? resolve(value) : reject(value));
      const bytes = bytesOf(args);
      if (bytes) send(id, cmd, "bytes", stringify(base64(bytes)), settle);
      else send(id, cmd, "args", stringify(args), settle);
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

  defineProperty(window, "velkora", {
    __proto__: null,
    value: freeze({ invoke, Channel }),
    writable: false,
    configurable: false,
  });
})();
)js";

// Only the first occurrence of the marker is replaced. A marker missing from the text makes find
// return npos, which std::string::replace rejects by throwing std::out_of_range.
void replace(std::string& text, std::string_view marker, std::string_view value) {
    text.replace(text.find(marker), marker.size(), value);
}

} // namespace

// Works on a copy of the template and replaces the markers in the order they appear in it. The key
// comes first, so a later marker is searched for in text that already holds the key.
std::string render_bootstrap_script(const RequestKey& key) {
    std::string script(bootstrap_template);
    // The key's text becomes a quoted JSON string with its quotes and backslashes escaped, so the
    // script's `const key = ...` is always a string literal.
    replace(script, "@KEY@", to_json_text(Json(key.text())));
    replace(script, "@CHANNEL@", to_json_text(Json(std::string(channel_ref_prefix))));
    // The bound is written as bare decimal digits and compared with the message text's UTF-16
    // length. A bound of 1000, for example, becomes `text.length > 1000`.
    replace(script, "@LIMIT@", std::to_string(page_message_limit));
    // The rejection value a call receives when its message is over the bound, written as a
    // JavaScript string literal.
    replace(script, "@TOO_LARGE@", to_json_text(Json(std::string(call_too_large_text))));
    return script;
}

// The script's register defines window.__velkora_cb_ followed by the id, so id 42 gives
// "window.__velkora_cb_42". Where the transport has no reply, a call's callback uses the call's
// own id. A Channel's callback is never removed after use, so every message of the channel reaches
// it.
std::string page_callback(std::uint64_t id) {
    return "window.__velkora_cb_" + std::to_string(id);
}

} // namespace velkora::shell
