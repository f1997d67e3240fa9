#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace q7 {
namespace {

std::mutex& stream_mutex() {
  // std::mutex has a trivial destructor here, so detached threads that log while
  // the process exits never meet a destroyed lock.
  static std::mutex m;
  return m;
}

// Lines carry texts from the page (task texts, ids, console lines): a line break or
// another control character in them is written as an escape, so one call is always
// exactly one line and no text can forge a line of its own.
void append_escaped(std::string& buffer, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      buffer.push_back(c);
    } else if (c == '\n') {
      buffer += "\\n";
    } else if (c == '\r') {
      buffer += "\\r";
    } else if (c == '\t') {
      buffer.push_back(c);
    } else {
      buffer += "\\x";
      buffer.push_back(kHex[u >> 4]);
      buffer.push_back(kHex[u & 0xf]);
    }
  }
}

void write_whole_line(int fd, std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  append_escaped(buffer, line);
  buffer.push_back('\n');
  std::lock_guard lock(stream_mutex());
  const char* data = buffer.data();
  size_t left = buffer.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // closed or missing stream: drop the line
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void log_line(std::string_view line) {
  write_whole_line(STDOUT_FILENO, line);
}
void log_error_line(std::string_view line) {
  write_whole_line(STDERR_FILENO, line);
}

}  // namespace q7
