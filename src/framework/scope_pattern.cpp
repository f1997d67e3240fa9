/*
 * Compiles a scope regex into a small instruction program and runs it without recursion over the
 * text. Parser builds a Node tree by recursive descent and returns null for anything outside the
 * subset, which compile turns into nullopt. emit flattens the tree into consuming, split and jump
 * instructions, and compile ends the program with Match. search then advances every live
 * instruction in lockstep over the text. Jump targets are indices into the instruction vector.
 */
#include "framework/scope_pattern.h"

#include <cctype>
#include <cstdint>
#include <memory>

namespace q7::fw {
namespace {

using Op = ScopePattern::Op;
using Instruction = ScopePattern::Instruction;

// An atom node carries its finished instruction. Concatenation and alternation nodes hold any
// number of children, and repetition nodes hold exactly one.
struct Node {
  enum class Kind { kAtom, kConcat, kAlternation, kStar, kPlus, kOptional } kind;
  Instruction atom{};
  std::vector<std::unique_ptr<Node>> children;
};

std::unique_ptr<Node> make_node(Node::Kind kind) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  return node;
}

// Recursive descent over the pattern, which is ours and short (never over the text).
class Parser {
 public:
  explicit Parser(std::string_view pattern) : pattern_(pattern) {}

  std::unique_ptr<Node> parse() {
    auto node = alternation(0);
    // Unconsumed input means failure: in "a)", concatenation stops at ')', so pos_ ends at 1 of 2
    // and parse returns null.
    if (!node || pos_ != pattern_.size()) return nullptr;
    return node;
  }

 private:
  // The parser recurses once per nested group, so this cap bounds its stack depth: a 33rd nested
  // "(" is rejected.
  static constexpr int kMaxGroupDepth = 32;

  bool at_end() const { return pos_ >= pattern_.size(); }
  char peek() const { return pattern_[pos_]; }

  // An empty branch is an empty concatenation that matches the empty string, so "a|" matches every
  // text.
  std::unique_ptr<Node> alternation(int depth) {
    auto node = make_node(Node::Kind::kAlternation);
    for (;;) {
      auto branch = concatenation(depth);
      if (!branch) return nullptr;
      node->children.push_back(std::move(branch));
      if (at_end() || peek() != '|') break;
      ++pos_;
    }
    return node;
  }

  std::unique_ptr<Node> concatenation(int depth) {
    auto node = make_node(Node::Kind::kConcat);
    // The loop stops at '|' and ')' so that alternation and group parsing can consume them.
    // Because of this, atom is never called at the end of the pattern.
    while (!at_end() && peek() != '|' && peek() != ')') {
      auto item = repetition(depth);
      if (!item) return nullptr;
      node->children.push_back(std::move(item));
    }
    return node;
  }

  std::unique_ptr<Node> repetition(int depth) {
    auto node = atom(depth);
    if (!node || at_end()) return node;
    const char q = peek();
    if (q != '*' && q != '+' && q != '?') return node;
    ++pos_;
    if (!at_end() && peek() == '?') ++pos_;  // a lazy quantifier matches the same texts
    if (!at_end() && (peek() == '*' || peek() == '+' || peek() == '?')) return nullptr;
    auto repeated = make_node(q == '*'   ? Node::Kind::kStar
                              : q == '+' ? Node::Kind::kPlus
                                         : Node::Kind::kOptional);
    repeated->children.push_back(std::move(node));
    return repeated;
  }

  std::unique_ptr<Node> atom(int depth) {
    const char c = pattern_[pos_++];
    auto node = make_node(Node::Kind::kAtom);
    switch (c) {
      case '(': {
        if (depth >= kMaxGroupDepth) return nullptr;
        // substr clamps at the end of the pattern, so a '(' that ends the pattern compares a
        // shorter string and falls through.
        if (pattern_.substr(pos_, 2) == "?:") {
          pos_ += 2;
        } else if (!at_end() && peek() == '?') {
          return nullptr;  // look-arounds are not in the subset
        }
        auto inner = alternation(depth + 1);
        // The inner alternation stands in for the group itself, since nothing is captured.
        if (!inner || at_end() || peek() != ')') return nullptr;
        ++pos_;
        return inner;
      }
      case '.':
        node->atom.op = Op::kAny;
        return node;
      case '^':
        node->atom.op = Op::kBegin;
        return node;
      case '$':
        node->atom.op = Op::kEnd;
        return node;
      case '\\':
        // A trailing backslash has nothing to escape and fails.
        return at_end() ? nullptr : escape(std::move(node), pattern_[pos_++]);
      case '*':
      case '+':
      case '?':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
        // Quantifiers with nothing before them, character classes and counted repetition are
        // outside the subset.
        return nullptr;
      default:
        node->atom.op = Op::kChar;
        node->atom.c = c;
        return node;
    }
  }

  static std::unique_ptr<Node> escape(std::unique_ptr<Node> node, char c) {
    auto& a = node->atom;
    switch (c) {
      case 'w':
      case 'W':
        a.op = Op::kWord;
        a.negated = c == 'W';
        return node;
      case 'd':
      case 'D':
        a.op = Op::kDigit;
        a.negated = c == 'D';
        return node;
      case 's':
      case 'S':
        a.op = Op::kSpace;
        a.negated = c == 'S';
        return node;
      case 'n':
        a.op = Op::kChar;
        a.c = '\n';
        return node;
      case 'r':
        a.op = Op::kChar;
        a.c = '\r';
        return node;
      case 't':
        a.op = Op::kChar;
        a.c = '\t';
        return node;
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    // For example, "\." matches a dot. Other escaped letters and digits, such as \b or \1, and
    // non-ASCII bytes are rejected.
    if (u < 0x80 && !std::isalnum(u) && c != '_') {  // escaped punctuation stands for itself
      a.op = Op::kChar;
      a.c = c;
      return node;
    }
    return nullptr;
  }

  std::string_view pattern_;
  std::size_t pos_ = 0;
};

void emit(const Node& node, std::vector<Instruction>& code) {
  const auto here = [&code] { return static_cast<int>(code.size()); };
  switch (node.kind) {
    case Node::Kind::kAtom:
      code.push_back(node.atom);
      return;
    case Node::Kind::kConcat:
      for (const auto& child : node.children) emit(*child, code);
      return;
    case Node::Kind::kAlternation: {
      // split next, else-branch; ...; jump end — for every branch but the last
      std::vector<int> jumps_to_end;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i + 1 == node.children.size()) {
          emit(*node.children[i], code);
          break;
        }
        const int split = here();
        code.push_back({Op::kSplit});
        code[split].x = here();
        emit(*node.children[i], code);
        jumps_to_end.push_back(here());
        code.push_back({Op::kJump});
        code[split].y = here();
      }
      for (int j : jumps_to_end) code[j].x = here();
      return;
    }
    case Node::Kind::kStar:
    case Node::Kind::kOptional: {
      // A split into the body or past it; a star's body leads back to the split.
      const int split = here();
      code.push_back({Op::kSplit});
      code[split].x = here();
      emit(*node.children[0], code);
      // The jump back to the split forms the loop. For "a*" the code is 0 split(1,3), 1 'a', 2
      // jump 0. An empty body makes a split-jump cycle, which search breaks through its seen
      // marks.
      if (node.kind == Node::Kind::kStar) code.push_back({Op::kJump, false, 0, split});
      code[split].y = here();
      return;
    }
    case Node::Kind::kPlus: {
      const int start = here();
      emit(*node.children[0], code);
      // For "a+" the code is 0 'a', 1 split(0,2): the body runs once, then either repeats or
      // continues.
      code.push_back({Op::kSplit, false, 0, start, here() + 1});
      return;
    }
  }
}

bool is_word(unsigned char c) {
  // Only ASCII counts as a word character, so bytes from 0x80 up never match \w, whatever the
  // locale.
  return c < 0x80 && (std::isalnum(c) || c == '_');
}
bool is_space(unsigned char c) {
  // Matches space, tab, newline, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool consumes(const Instruction& in, unsigned char c) {
  switch (in.op) {
    case Op::kChar:
      return c == static_cast<unsigned char>(in.c);
    case Op::kAny:
      return c != '\n' && c != '\r';
    case Op::kWord:
      return is_word(c) != in.negated;
    case Op::kDigit:
      return (c >= '0' && c <= '9') != in.negated;
    case Op::kSpace:
      return is_space(c) != in.negated;
    default:
      return false;
  }
}

}  // namespace

std::optional<ScopePattern> ScopePattern::compile(std::string_view pattern) {
  auto tree = Parser(pattern).parse();
  if (!tree) return std::nullopt;
  std::vector<Instruction> code;
  emit(*tree, code);
  // Match comes last so that a thread running past the final instruction reaches it.
  code.push_back({Op::kMatch});
  return ScopePattern(std::move(code));
}

// Thompson simulation: every live position in the program advances one byte at a time;
// a position is visited at most once per byte, so nothing here grows with the text but
// the loop count.
bool ScopePattern::search(std::string_view text) const {
  const std::size_t n = program_.size();
  // seen records, per instruction, the text position of its latest visit, with SIZE_MAX meaning
  // never visited. Because of this, nothing has to be reset between bytes.
  std::vector<std::size_t> seen(n, SIZE_MAX);
  std::vector<int> current, next, pending;
  current.reserve(n), next.reserve(n), pending.reserve(n);

  // Follows jumps, splits and anchors from `start` at text position `pos`; the byte
  // consumers reached land in `list`. True when the match is reached.
  auto add = [&](std::vector<int>& list, int start, std::size_t pos) {
    pending.push_back(start);
    while (!pending.empty()) {
      const int pc = pending.back();
      pending.pop_back();
      // An instruction already visited at this position is skipped. This bounds the work per byte
      // and stops cycles through empty loops.
      if (seen[pc] == pos) continue;
      seen[pc] = pos;
      const Instruction& in = program_[pc];
      switch (in.op) {
        case Op::kMatch:
          // pending is shared across calls, so it is emptied before the early return.
          pending.clear();
          return true;
        case Op::kJump:
          pending.push_back(in.x);
          break;
        case Op::kSplit:
          // Push order decides only which branch is explored first, not the result.
          pending.push_back(in.y);
          pending.push_back(in.x);
          break;
        case Op::kBegin:
          // An anchor whose condition fails simply ends that thread.
          if (pos == 0) pending.push_back(pc + 1);
          break;
        case Op::kEnd:
          if (pos == text.size()) pending.push_back(pc + 1);
          break;
        default:
          list.push_back(pc);
      }
    }
    return false;
  };

  for (std::size_t pos = 0;; ++pos) {
    // Starting a fresh thread at every position makes the search unanchored. For "^a$" on "a":
    // Begin passes at 0, so 'a' lands in current; consuming 'a' reaches End at position 1, which
    // equals the text size, and then Match.
    if (add(current, 0, pos)) return true;  // a search may start at every position
    // After the last byte, only zero-width paths such as "$" can still match, and the add just
    // above has already tried them.
    if (pos == text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos]);
    next.clear();
    for (int pc : current) {
      if (consumes(program_[pc], c) && add(next, pc + 1, pos + 1)) return true;
    }
    // Swapping reuses both buffers without reallocating.
    std::swap(current, next);
  }
}

}  // namespace q7::fw
