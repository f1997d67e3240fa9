/**
 * Inline head script: marks a dark page before the first paint. It only ever
 * adds the class; the provider owns it from the first render on.
 */
export const themeInitScript = `(function(){try{var t=localStorage.getItem("theme");var d=window.matchMedia&&window.matchMedia("(prefers-color-scheme: dark)").matches;if(t==="dark"||((t===null||t===""||t==="system")&&d)){document.documentElement.classList.add("dark")}}catch(e){}})();`;
