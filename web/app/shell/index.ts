export { isDesktopShell, invoke, listen, errorText, getShell, NOT_IN_SHELL } from "./bridge";
export type { Q7Shell, ShellEvent, ShellEventName, Unlisten } from "./bridge";
export { listenShellEvent, useShellEvent } from "./events";
export { appVersion } from "./version";
export { openExternalLink, normalizeExternalUrl } from "./openExternalLink";
export * as windowOps from "./windowOps";
