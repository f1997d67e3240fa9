#pragma once
// A regular expression for scope rules, matched in time linear in the text and without
// recursion, so a page's target of any length can't overflow the stack. It reads the
// ECMAScript subset that scope rules use: literals and escaped punctuation, ".", \w \d \s
// and their negations, groups ("(...)", "(?:...)"), "|", "*", "+", "?", "^" and "$".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q7::fw {

class ScopePattern {
 public:
  // Nothing when the pattern is malformed or uses more than the subset above.
  static std::optional<ScopePattern> compile(std::string_view pattern);

  // Whether the pattern matches somewhere in the text (as a regex search does).
  bool search(std::string_view text) const;

  enum class Op : std::uint8_t {
    kChar,
    kAny,
    kWord,
    kDigit,
    kSpace,
    kSplit,
    kJump,
    kBegin,
    kEnd,
    kMatch
  };
  struct Instruction {
    Op op;
    bool negated = false;
    char c = 0;
    int x = 0, y = 0;  // jump targets
  };

 private:
  explicit ScopePattern(std::vector<Instruction> program) : program_(std::move(program)) {}
  std::vector<Instruction> program_;
};

}  // namespace q7::fw
