/*
 * Checks a page's command grants and decides whether the two opening scopes allow a target. Shell
 * targets go through a compiled ScopePattern search under a length cap. Opener URLs are allowed
 * when any one of the star globs matches.
 */
#include "framework/permissions.h"

namespace q7::fw {

Result<void> check_grant(const std::set<std::string>& grants, const std::string& command) {
  // The match is on the exact command name; a grant set holds no wildcards.
  if (grants.count(command) == 0) return make_error("Command " + command + " not allowed by ACL");
  return success();
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-tracking point per star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ShellOpenScope::ShellOpenScope(const std::string& pattern)
    : pattern_(ScopePattern::compile(pattern)) {}

bool ShellOpenScope::allows(std::string_view target) const {
  // An invalid pattern allows nothing, and over-long targets are refused before any search runs.
  return pattern_ && target.size() <= kMaxTargetLength && pattern_->search(target);
}

bool OpenerScope::allows(std::string_view url) const {
  // An empty glob list allows nothing.
  for (const auto& glob : globs_) {
    if (glob_match(glob, url)) return true;
  }
  return false;
}

}  // namespace q7::fw
