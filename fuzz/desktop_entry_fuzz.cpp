// One argument of the autostart file's Exec line: the quoted form stays on its own
// line, and reading it back as a desktop-file reader does gives the argument again.
#include <optional>

#include "fuzz_support.h"
#include "platform/xdg_autostart.h"

using namespace q7;

namespace {

// The key file's escapes, then the Exec line's quoting and field codes.
std::optional<std::string> read_exec_argument(const std::string& value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': unescaped += '\\'; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      case 's': unescaped += ' '; break;
      default: return std::nullopt;
    }
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
    return std::nullopt;
  std::string argument;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      if (i + 2 >= unescaped.size()) return std::nullopt;
      c = unescaped[++i];
      if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
    } else if (c == '"' || c == '`' || c == '$') {
      return std::nullopt;  // would end or expand the quoted argument
    } else if (c == '%') {
      if (i + 2 >= unescaped.size() || unescaped[i + 1] != '%') return std::nullopt;
      ++i;
    }
    argument += c;
  }
  return argument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string argument(fuzzing::as_text(data, size));
  if (argument.find('\0') != std::string::npos) return 0;  // no path or argument holds one
  const std::string quoted = platform::quote_exec_argument(argument);
  if (quoted.find_first_of("\n\r") != std::string::npos)
    fuzzing::violated("a line break reaches the file", argument);
  auto back = read_exec_argument(quoted);
  if (!back || *back != argument) fuzzing::violated("the argument does not read back", argument);
  return 0;
}
