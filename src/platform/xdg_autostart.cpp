#include "platform/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace q7::platform {
namespace {

constexpr const char* kEntryName = "com.orvelmark.q7tasks.desktop";

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid and ignored.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

Result<void> write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text("Cannot write the autostart entry"));
    }
    written += static_cast<std::size_t>(n);
  }
  return success();
}

}  // namespace

std::string quote_exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The key file's own escapes apply on top of the quoting.
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

XdgAutostart::XdgAutostart(std::string executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

std::string XdgAutostart::entry_path() {
  return config_home() + "/autostart/" + kEntryName;
}

std::string XdgAutostart::entry_text() const {
  std::string exec = quote_exec_argument(executable_);
  for (const auto& argument : arguments_) exec += " " + quote_exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Q7 Task Manager\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<void> XdgAutostart::enable() {
  if (executable_.empty()) return make_error("Cannot find the program's own path");
  std::filesystem::path path = entry_path();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return make_error("Cannot create " + path.parent_path().string() + ": " + error.message());

  // Written beside the entry and renamed over it, so a reader never sees half a file.
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return make_error(errno_text("Cannot create the autostart entry"));
  auto written = write_all(fd, entry_text());
  if (written && ::fchmod(fd, 0644) != 0) written = make_error(errno_text("Cannot set its mode"));
  if (written && ::fsync(fd) != 0)
    written = make_error(errno_text("Cannot write the autostart entry"));
  if (::close(fd) != 0 && written)
    written = make_error(errno_text("Cannot write the autostart entry"));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = make_error(errno_text("Cannot put the autostart entry in place"));
  }
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<void> XdgAutostart::disable() {
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) {
    return make_error(errno_text("Cannot remove the autostart entry"));
  }
  return success();
}

Result<bool> XdgAutostart::is_enabled() {
  struct stat info {};
  if (::stat(entry_path().c_str(), &info) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return make_error(errno_text("Cannot read the autostart entry"));
}

}  // namespace q7::platform
