#pragma once
// The page's permissions for "plugin:" commands and the scopes of the opening commands.
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace q7::fw {

// Success when the command is granted, else "Command <name> not allowed by ACL".
Result<void> check_grant(const std::set<std::string>& grants, const std::string& command);

// "*" matches any run of characters (also none); everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

class ShellOpenScope {
 public:
  explicit ShellOpenScope(const std::string& pattern);
  bool allows(const std::string& target) const;

 private:
  std::regex pattern_;
};

class OpenerScope {
 public:
  explicit OpenerScope(std::vector<std::string> globs) : globs_(std::move(globs)) {}
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> globs_;
};

}  // namespace q7::fw
