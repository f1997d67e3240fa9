/*
 * Builds the script injected into our own pages: a bridge that posts {token, cmd, args} on the
 * "q7" channel and turns each JSON reply into a resolved or rejected promise, keeps a page-side
 * listener table that native code feeds through __deliver, and can mirror console output to a
 * second channel. The two markers in the template are filled in once. Each non-empty extension
 * script is then appended inside its own try block, so one failing extension neither stops the
 * others nor the bridge.
 */
#include "framework/bridge_script.h"

namespace q7::fw {
namespace {

// The guards make the bridge do nothing in a frame, on any other origin, when it is already
// installed, or without the "q7" handler; at the end the object is frozen and defined non-writable
// and non-configurable on window, so page scripts cannot swap it. listen() records the handler
// locally before telling native code and removes it again if that call fails. deliver() iterates
// over a copy of the entries, so a handler that unlistens while an event is being delivered
// doesn't disturb the loop.
constexpr const char* kBridge = R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'q7:' || location.host !== 'localhost') return;
  if (window.__Q7_SHELL__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.q7;
  if (!channel) return;
  const token = '@TOKEN@';
  const post = channel.postMessage.bind(channel);
  // Our own copies: a page script that replaces the globals must not see the token.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(cmd, args) {
    let message;
    try {
      if (typeof cmd !== 'string') throw new TypeError('command name must be a string');
      message = stringify({ token: token, cmd: cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(message).then(function (text) {
      let reply;
      try { reply = parse(text); } catch (_) { throw 'invalid reply from the shell'; }
      if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
      throw (reply && typeof reply.error === 'string') ? reply.error : 'invalid reply from the shell';
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const id = nextListenerId++;
    let forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, forEvent = new Map());
    forEvent.set(id, handler);
    const remove = function () {
      const current = listeners.get(event);
      if (current && current.delete(id) && current.size === 0) listeners.delete(event);
    };
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function unlisten() {
        remove();
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    }, function (e) {
      remove();
      throw e;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  function deliver(event, payloadText) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = parse(payloadText);
    for (const [id, handler] of Array.from(forEvent.entries())) {
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (e) {
        console.error('[bridge] listener of ' + event + ' failed:', e);
      }
    }
  }

  // Console lines of the page go to the program's standard output when asked for.
  const consoleChannel = @CONSOLE@ ? handlers.q7console : null;
  if (consoleChannel) {
    const format = function (value) {
      if (typeof value === 'string') return value;
      if (value instanceof Error) return value.stack || String(value);
      try { const text = JSON.stringify(value); return text === undefined ? String(value) : text; } catch (_) { return String(value); }
    };
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      const original = console[level].bind(console);
      console[level] = function () {
        const text = Array.prototype.map.call(arguments, format).join(' ');
        try { consoleChannel.postMessage(stringify({ token: token, level: level, text: text })); } catch (_) {}
        return original.apply(null, arguments);
      };
    }
    window.addEventListener('error', function (e) {
      console.error('Uncaught ' + (e.error ? format(e.error) : e.message));
    });
    window.addEventListener('unhandledrejection', function (e) {
      console.error('Unhandled rejection: ' + format(e.reason));
    });
  }

  const shell = { invoke: invoke, listen: listen, emit: emit };
  Object.defineProperty(shell, '__deliver', { value: deliver, enumerable: false });
  Object.freeze(shell);
  Object.defineProperty(window, '__Q7_SHELL__', { value: shell, enumerable: false, writable: false, configurable: false });
})();
)JS";

}  // namespace

std::string bridge_script(const std::string& token,
                          const std::vector<std::string>& extension_scripts,
                          bool console_to_stdout) {
  std::string script = kBridge;
  // Replaces only the first occurrence of the marker; the template holds each marker exactly once.
  auto fill = [&script](const std::string& marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  // The token is placed unescaped inside a single-quoted JS string literal, so it must not contain
  // quotes, backslashes or line breaks.
  fill("@TOKEN@", token);
  // Becomes the literal condition of "@CONSOLE@ ? handlers.q7console : null", so with false the
  // console wrappers are never installed.
  fill("@CONSOLE@", console_to_stdout ? "true" : "false");
  for (const auto& extra : extension_scripts) {
    // An empty extension script adds nothing, not even an empty try block.
    if (extra.empty()) continue;
    script += "\ntry {\n" + extra +
              "\n} catch (e) { console.error('[bridge] extension script failed:', e); }\n";
  }
  return script;
}

// Used as the body of a function that is called with named arguments event and payload, so neither
// value is ever pasted into script text; on a page without the bridge the guard makes it do
// nothing.
const char* event_delivery_body() {
  return "const shell = window.__Q7_SHELL__;"
         "if (shell && shell.__deliver) shell.__deliver(event, payload);";
}

}  // namespace q7::fw
