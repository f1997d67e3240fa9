// STAND-IN until web/app/providers/themeScript.ts lands: dark class before the
// first paint for a stored "dark" setting, or "system" with a dark preference.
export const themeScript = `(function () {
  try {
    var t = localStorage.getItem("theme");
    var dark = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
    if (t === "dark" || ((t === null || t === "" || t === "system") && dark)) document.documentElement.classList.add("dark");
  } catch (e) {}
})();`;
