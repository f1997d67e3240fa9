#pragma once
// The tray icon, its six-item menu and their handlers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "framework/app_handle.h"
#include "platform/tray.h"

#ifndef Q7_STORE_PAGE_URL
#define Q7_STORE_PAGE_URL \
  "https://apps.microsoft.com/detail/9NQ7TASKS0MG?hl=en-US&gl=US&ocid=pdpshare"
#endif

namespace q7 {

// The product's store page, opened by "Check for Updates" (a build setting).
inline constexpr const char* kStorePageUrl = Q7_STORE_PAGE_URL;

// Builds the items (keeping "Start at Login" in AppState), the menu and the icon
// from the given PNG. An undecodable image is fatal ("Failed to load icon").
Result<void> build_tray(fw::AppHandle& app, const std::uint8_t* png, std::size_t png_size);

// A left-button release toggles the popup; every other icon event does nothing.
void on_tray_icon_event(fw::AppHandle& app, const platform::TrayIconEvent& event);
// The picked item's id; the facility has already flipped a check item's mark.
void on_tray_menu_event(fw::AppHandle& app, const std::string& item_id);

}  // namespace q7
