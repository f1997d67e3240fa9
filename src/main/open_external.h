#pragma once
// Opens a web, e-mail or telephone link with the user's default handler.
#include <cstddef>
#include <string>

#include "common/result.h"
#include "framework/app_handle.h"

namespace q7 {

// Longer texts are refused: no link the page shows comes near it, and the opener
// hands the text to another program as one argument.
inline constexpr std::size_t kMaxExternalUrlBytes = 64 * 1024;

// Checks the URL (scheme http, https, mailto or tel in any letter case; no control
// characters, no surrounding blanks, valid UTF-8, no empty host for web
// addresses, not over the length limit) and hands it unchanged to the registered
// platform::UrlOpener. Every failure reads "Failed to open URL: ..." and opens nothing.
Result<void> open_external(fw::AppHandle& app, const std::string& url);

}  // namespace q7
