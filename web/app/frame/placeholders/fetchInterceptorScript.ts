// PLACEHOLDER until the online-mode module provides the offline fetch guard:
// keeps the guard's place as the fourth inline script of the head.
export const fetchInterceptorScript = `/* offline fetch guard: not installed yet */`;
