/*
 * The tray icon's PNG bytes and their length, for setup_tray.
 */
#pragma once
#include <cstddef>
#include <cstdint>

namespace q7 {

extern const std::uint8_t kTrayIconPng[];
extern const std::size_t kTrayIconPngSize;

}  // namespace q7
