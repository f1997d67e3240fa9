// Inline scripts of every page's head after the theme script: the two
// page-view tags. Their remote scripts are inserted only in an ordinary
// browser; inside the shell the page runs no downloaded code.
import { GA_MEASUREMENT_ID, GA_TAG_HOST, PLAUSIBLE_DOMAIN, PLAUSIBLE_HOST } from "@/lib/siteConfig";

/** A value as a JS literal that is safe inside an inline script element. */
export function scriptLiteral(value: string): string {
  return JSON.stringify(value).replace(/</g, "\\u003c").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");
}

// True inside the desktop shell: the bridge is there, or the page comes from
// the shell's own scheme (so a missing bridge still loads nothing remote).
// The admin console's pages never load a remote script either: they hold an
// admin's session.
const NO_REMOTE = `(!!window.__Q7_SHELL__ || location.protocol === "q7:" || /^\\/(admin|unauthorized)([/.]|$)/.test(location.pathname))`;

// Inserts a remote script just before the running inline script.
const INSERT = `function (s) {
    var at = document.currentScript;
    if (at && at.parentNode) at.parentNode.insertBefore(s, at); else document.head.appendChild(s);
  }`;

export function gtagScript(measurementId = GA_MEASUREMENT_ID, tagHost = GA_TAG_HOST): string {
  const src = `${tagHost.replace(/\/+$/, "")}/gtag/js?id=${encodeURIComponent(measurementId)}`;
  return `(function () {
  if (!${NO_REMOTE}) {
    var s = document.createElement("script");
    s.async = true;
    s.src = ${scriptLiteral(src)};
    (${INSERT})(s);
  }
  window.dataLayer = window.dataLayer || [];
  window.gtag = function () { window.dataLayer.push(arguments); };
  window.gtag("js", new Date());
  window.gtag("config", ${scriptLiteral(measurementId)});
})();`;
}

export const PLAUSIBLE_VARIANT =
  "script.file-downloads.hash.outbound-links.pageview-props.revenue.tagged-events.js";

export function plausibleScript(domain = PLAUSIBLE_DOMAIN, host = PLAUSIBLE_HOST): string {
  const src = `${host.replace(/\/+$/, "")}/js/${PLAUSIBLE_VARIANT}`;
  return `(function () {
  if (!${NO_REMOTE}) {
    var s = document.createElement("script");
    s.defer = true;
    s.setAttribute("data-domain", ${scriptLiteral(domain)});
    s.src = ${scriptLiteral(src)};
    (${INSERT})(s);
  }
  window.plausible = window.plausible || function () {
    (window.plausible.q = window.plausible.q || []).push(arguments);
  };
})();`;
}
