// The six inline scripts of every page, in the order they run: four in the
// head, then in the body the link interceptor and the first frame's copy.
import { firstFrameScript } from "@/app/shell/firstFrame";
import { linkInterceptorScript } from "@/app/shell/linkInterceptorScript";
import { gtagScript, plausibleScript } from "./headScripts";
import { fetchInterceptorScript } from "@/app/sync/fetchInterceptorScript";
import { themeInitScript } from "@/app/providers/themeScript";

export interface InlineScript {
  id: string;
  code: string;
}

export const headInlineScripts: InlineScript[] = [
  { id: "q7-theme-init", code: themeInitScript },
  { id: "q7-gtag", code: gtagScript() },
  { id: "q7-plausible", code: plausibleScript() },
  { id: "q7-fetch-interceptor", code: fetchInterceptorScript },
];

export const bodyInlineScripts: InlineScript[] = [
  { id: "q7-link-interceptor", code: linkInterceptorScript },
  { id: "q7-first-frame", code: firstFrameScript() },
];
