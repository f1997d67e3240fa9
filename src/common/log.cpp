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

void write_whole_line(int fd, std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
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
