#pragma once
// What the page's web view and its web process run with beyond the defaults: only
// what the page uses, so the web process starts and idles lighter.
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitWebView WebKitWebView;

namespace q7::fw {

// The page comes from memory and never navigates back: no page or memory caches.
// A new web context over the given stores (the caller owns the reference).
WebKitWebContext* new_lean_web_context(WebKitWebsiteDataManager* data);
// No WebGL, media or web audio (the page plays no sound: the shell does), no GPU
// compositing (a list of text needs none, and it keeps GL out of the web process).
void apply_lean_settings(WebKitWebView* view);
// Before GTK starts: the variables that keep the web runtime out of GPU set-up the
// unaccelerated page never uses, each where the environment has no value of its own.
// Programs the shell starts must not inherit what it set (lean_environment_names).
void apply_lean_environment();
// The names the call above set (none before it runs).
const std::vector<std::string>& lean_environment_names();
// The settings above as they stand, for the start-up report.
std::string describe_settings(WebKitWebView* view);

}  // namespace q7::fw
