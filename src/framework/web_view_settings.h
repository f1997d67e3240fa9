#pragma once
// What the page's web view and its web process run with beyond the defaults: only
// what the page uses, so the web process starts and idles lighter.
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace q7::fw {

// The page comes from memory and never navigates back: no page or memory caches.
void apply_lean_context(WebKitWebContext* context);
// No WebGL, media or web audio (the page plays no sound: the shell does), no GPU
// compositing (a list of text needs none, and it keeps GL out of the web process).
void apply_lean_settings(WebKitWebView* view);
// The settings above as they stand, for the start-up report.
std::string describe_settings(WebKitWebView* view);

}  // namespace q7::fw
