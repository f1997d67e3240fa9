#pragma once
// Start-up timeline for `make bench` (environment Q7_REPORT_STARTUP=1): one line per
// step on standard output, "[startup] <CLOCK_MONOTONIC ms> <step> [detail]", written
// at once, so a reader outside the process can place each step on its own clock.
// Off, every call is a test of one flag.
#include <cstddef>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace q7::fw::startup_report {

bool enabled();
void mark(std::string_view step, std::string_view detail = {});
// One served entry: its key, stored and served sizes and the time spent decoding it.
void asset_served(std::string_view key, std::size_t stored, std::size_t served, double decode_ms);
// Has the page report "painted" when the frame that puts its task rows on screen
// begins, then ("page-report") the rows' count and the page's own timeline.
void watch_first_paint(WebKitUserContentManager* content);

}  // namespace q7::fw::startup_report
