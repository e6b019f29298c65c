#include "shell/bridge_script.h"

namespace {

// The key lives only in this closure. The handler's postMessage is bound once, here, so a page
// script that replaces it later never sees the key. The key joins each message inside an object
// literal: a literal defines its properties, so no setter the page put on Object.prototype runs,
// whereas an assignment would call it with the key.
constexpr std::string_view kScript = R"JS((() => {
  const key = "@KEY@";
  const handler = window.webkit.messageHandlers.velmoran;
  const postMessage = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const reject = (text) => Promise.reject(text);
  const post = (message) => {
    return postMessage({ ...message, key }).then((text) => {
      const reply = parse(text);
      return reply.ok ? reply.value : reject(reply.error);
    });
  };
  const listeners = new Map();
  const bridge = Object.freeze({
    invoke: (cmd, args) => post({ kind: "invoke", cmd: String(cmd), args: args ?? {} }),
    listen: (event, callback) => {
      const name = String(event);
      let list = listeners.get(name);
      if (!list) listeners.set(name, (list = []));
      list.push(callback);
      return post({ kind: "listen", event: name });
    },
    shell: (op, args) => post({ kind: "shell", op: String(op), args: args ?? {} }),
    @TEST@
  });
  const define = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false });
  define("__velmoran", bridge);
  // The shell hands each event over as two strings: the name and the payload's JSON.
  define("__velmoranDeliver", (name, payloadJson) => {
    const payload = parse(payloadJson);
    for (const callback of [...(listeners.get(name) ?? [])]) {
      try {
        callback(payload);
      } catch (e) {
        console.error(e);
      }
    }
  });
  // alert shows a native box and returns at once; confirm is not an operation the page may call.
  window.alert = (message) => {
    bridge.shell("dialog.message", { message: String(message ?? "") }).catch(() => undefined);
  };
  window.confirm = async (message) => bridge.shell("dialog.confirm", { message: String(message ?? "") });
  // Links that open in a new window go to the system's handler instead of the web view.
  const linkRule = /^(https?:\/\/|mailto:|tel:)/;
  document.addEventListener("DOMContentLoaded", () => {
    document.body.addEventListener("click", (event) => {
      const link = event.target instanceof Element ? event.target.closest("a") : null;
      if (!link || link.target !== "_blank" || !linkRule.test(link.href)) return;
      event.preventDefault();
      bridge.shell("opener.open_url", { url: link.href }).catch(() => undefined);
    });
  });
})();
)JS";

void replace(std::string& text, std::string_view what, std::string_view with) {
    if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view run_key) {
    std::string text(kScript);
    replace(text, "@KEY@", run_key);
#ifdef VELMORAN_SHELL_TEST_HOOKS
    // The test build's driver reaches its hooks through the same key-checked channel.
    replace(text, "@TEST@", R"(test: (op, args) => post({ kind: "test", op: String(op), args: args ?? {} }),)");
#else
    replace(text, "@TEST@", "");
#endif
    return text;
}
