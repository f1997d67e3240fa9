// Inline script, the first of every page's body: sends new windows and clicks on
// web, e-mail and telephone links to the shell, so the web view never leaves
// the page set. Plain ES5 text, since it runs before any bundle has loaded.
export const linkInterceptorScript = `(function () {
  if (window.__q7LinkInterceptor) return;
  window.__q7LinkInterceptor = true;
  var nativeOpen = window.open;
  function bridge() {
    var s = window.__Q7_SHELL__;
    return s && typeof s.invoke === "function" ? s : null;
  }
  function unavailable(e) {
    var t = typeof e === "string" ? e : (e && e.message) || String(e);
    return t.indexOf("not allowed by ACL") >= 0 || t.indexOf("not found") >= 0;
  }
  function call(s, cmd, args) {
    try { return Promise.resolve(s.invoke(cmd, args)); } catch (e) { return Promise.reject(e); }
  }
  window.open = function (url, target, features) {
    var s = bridge();
    if (!s) return nativeOpen.apply(window, arguments);
    var text = url == null ? "" : String(url);
    if (text === "") return null;
    call(s, "plugin:opener|open_url", { url: text }).catch(function (e) {
      if (!unavailable(e)) { console.error("[linkInterceptor] URL opener failed:", e); return; }
      call(s, "plugin:shell|open", { path: text }).catch(function (e2) {
        console.error("[linkInterceptor] shell open failed:", e2);
      });
    });
    return null;
  };
  // On the window as the click bubbles out, after the page's own handlers: a
  // click that one of them took (its default cancelled, as a task text's link
  // does when it opens itself) is left to it, and nothing else is stopped.
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented) return;
    var el = event.target;
    if (!el || typeof el.closest !== "function") return;
    var link = el.closest("a[href]");
    if (!link) return;
    var href = link.getAttribute("href");
    var external = /^(http:|https:|mailto:|tel:)/.test(href) || link.getAttribute("target") === "_blank";
    if (!external) return;
    // The link is ours from here.
    event.preventDefault();
    event.stopPropagation();
    var fallback = function () { window.open(href, "_blank", "noopener,noreferrer"); };
    var s = bridge();
    if (!s) { fallback(); return; }
    call(s, "open_external", { url: href }).catch(function (e) {
      console.error("[linkInterceptor] open_external failed:", e);
      fallback();
    });
  });
})();`;
