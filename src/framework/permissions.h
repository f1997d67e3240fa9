#pragma once
// The page's permissions for "plugin:" commands and the scopes of the opening commands.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "framework/scope_pattern.h"

namespace q7::fw {

// Success when the command is granted, else "Command <name> not allowed by ACL".
Result<void> check_grant(const std::set<std::string>& grants, const std::string& command);

// "*" matches any run of characters (also none); everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Targets of "plugin:shell|open": those the rule's pattern matches, up to a length that
// no link of ours reaches. A pattern outside the matcher's subset allows nothing.
class ShellOpenScope {
 public:
  static constexpr std::size_t kMaxTargetLength = 8192;

  explicit ShellOpenScope(const std::string& pattern);
  bool allows(std::string_view target) const;
  bool valid() const { return pattern_.has_value(); }

 private:
  std::optional<ScopePattern> pattern_;
};

class OpenerScope {
 public:
  explicit OpenerScope(std::vector<std::string> globs) : globs_(std::move(globs)) {}
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> globs_;
};

}  // namespace q7::fw
