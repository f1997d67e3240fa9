// The first inline script of every page: wraps the page's fetch before any
// other script can keep a reference to it, and refuses every request while
// the page is in offline mode and the network is gone or sync was
// disconnected; the page's own origin is not network and passes. Its log
// line names the method and path only (URLs, queries and bodies may carry a
// sync code). Plain ES5: it runs before any bundle.
export const OFFLINE_ERROR_NAME = "OfflineError";
export const OFFLINE_ERROR_MESSAGE = "App is in offline mode. Please go online to sync.";

export const fetchInterceptorScript = `(function () {
  var original = window.fetch;
  if (typeof original !== "function" || original.__q7OfflineGuard) return;
  function describe(input, init) {
    var method = (init && init.method) || (input && typeof input === "object" && input.method) || "GET";
    var url = typeof input === "string" ? input : (input && (input.url || input.href)) || "";
    var path = "";
    try { path = new URL(String(url), location.href).pathname; } catch (e) { path = "(unreadable URL)"; }
    return String(method).toUpperCase() + " " + path;
  }
  function ownOrigin(input) {
    try {
      var url = typeof input === "string" ? input : (input && (input.url || input.href)) || "";
      return new URL(String(url), location.href).origin === location.origin;
    } catch (e) {
      return false;
    }
  }
  function guarded(input, init) {
    var appIsOnline, manuallyDisconnected, online;
    // The page's own files (route data, assets) are no network request.
    if (ownOrigin(input)) return original.apply(window, arguments);
    try {
      appIsOnline = window.localStorage.getItem("appIsOnline");
      manuallyDisconnected = window.localStorage.getItem("manuallyDisconnected");
      online = window.navigator.onLine;
    } catch (e) {
      console.error("Error checking offline status:", e && e.name);
      return original.apply(window, arguments);
    }
    if (appIsOnline === "false" && (manuallyDisconnected === "true" || !online)) {
      console.warn("🚫 Blocked fetch request (app offline):", describe(input, init),
        { appIsOnline: appIsOnline, manuallyDisconnected: manuallyDisconnected, navigatorOnLine: online });
      var error = new Error(${JSON.stringify(OFFLINE_ERROR_MESSAGE)});
      error.name = ${JSON.stringify(OFFLINE_ERROR_NAME)};
      return Promise.reject(error);
    }
    return original.apply(window, arguments);
  }
  guarded.__q7OfflineGuard = true;
  window.fetch = guarded;
  console.log("✅ Fetch interceptor installed");
})();`;
