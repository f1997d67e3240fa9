/*
 * Turns start-at-login on by writing a desktop entry into the autostart directory under the config
 * home, and off by deleting it. It reads the state back from that file. enable builds the text
 * with entry_text, whose Exec line comes from quote_exec_argument. It writes the text to a
 * temporary sibling and renames it into place. is_enabled treats a missing or non-regular file as
 * off, and otherwise lets autostart_entry_is_on parse the text. All three operations go through
 * entry_path, so they follow the environment as it is at each call.
 */
#include "platform/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace q7::platform {
namespace {

constexpr const char* kEntryName = "com.orvelmark.q7tasks.desktop";

// errno is read when this runs, so it must be called right after the failing call, before anything
// else can overwrite errno.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid and ignored.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME, e.g. HOME=/home/u gives
  // /home/u/.config.
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

Result<void> write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  // Loops because write may take fewer bytes than asked; a call interrupted by a signal is
  // retried, and any other error stops with errno's text.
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

// Works in two passes: Exec quoting first (backslash before ", `, $ and \, % doubled, all inside
// double quotes), then key-file escaping of the whole result, which doubles every backslash again.
// Example: a"b%c becomes "a\"b%%c" after the first pass and "a\\"b%%c" after the second.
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

// The suffix is cut only when something precedes it, so /opt/app/tool (deleted) gives
// /opt/app/tool, while a bare " (deleted)" is returned as it is.
std::string executable_from_link(std::string link_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link_target.size() > kDeleted.size() && link_target.ends_with(kDeleted))
    link_target.resize(link_target.size() - kDeleted.size());
  return link_target;
}

std::string current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link gives an empty string, which enable refuses with its own error.
  return error ? std::string() : executable_from_link(path.string());
}

// Only keys inside a group whose header is exactly [Desktop Entry] count. The first off switch
// decides, so Hidden=true followed by X-GNOME-Autostart-enabled=true still reads as off. Empty
// text or text without switches reads as on.
bool autostart_entry_is_on(std::string_view text) {
  bool in_entry_group = false;
  while (!text.empty()) {
    // On a last line without a newline, find gives npos; min clamps it so that line is taken whole
    // and text is emptied.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry_group) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only spaces are trimmed, so "Hidden = true" matches, while the comparison of key and value
    // stays exact and case-sensitive.
    auto trim = [](std::string_view v) {
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      return v;
    };
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

XdgAutostart::XdgAutostart(std::string executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

std::string XdgAutostart::entry_path() {
  return config_home() + "/autostart/" + kEntryName;
}

// Each argument is quoted on its own and joined by single spaces, so an argument containing blanks
// stays one argument.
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
  // An empty path is refused before anything is created on disk; create_directories also succeeds
  // when the directory already exists.
  if (executable_.empty()) return make_error("Cannot find the program's own path");
  std::filesystem::path path = entry_path();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return make_error("Cannot create " + path.parent_path().string() + ": " + error.message());

  // Written beside the entry and renamed over it, so a reader never sees half a file.
  std::string temp = path.string() + ".XXXXXX";
  // mkstemp replaces the X's in temp in place and creates the file exclusively, so temp then holds
  // the real name used for rename and unlink.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return make_error(errno_text("Cannot create the autostart entry"));
  auto written = write_all(fd, entry_text());
  // Each later step runs only if every earlier one succeeded, so the first error is kept; the mode
  // is set because mkstemp creates the file as 0600.
  if (written && ::fchmod(fd, 0644) != 0) written = make_error(errno_text("Cannot set its mode"));
  if (written && ::fsync(fd) != 0)
    written = make_error(errno_text("Cannot write the autostart entry"));
  // The descriptor is closed even after a failure; a close error is reported only when nothing
  // failed before it.
  if (::close(fd) != 0 && written)
    written = make_error(errno_text("Cannot write the autostart entry"));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = make_error(errno_text("Cannot put the autostart entry in place"));
  }
  // On any failure the temporary file is removed, and an existing entry is left as it was, since
  // the rename either did not run or failed.
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<void> XdgAutostart::disable() {
  // An absent file already means off, so ENOENT counts as success and disabling twice is harmless.
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) {
    return make_error(errno_text("Cannot remove the autostart entry"));
  }
  return success();
}

Result<bool> XdgAutostart::is_enabled() {
  const std::string path = entry_path();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means a component of the path is not a directory; like a missing file, it reads as
    // off rather than as an error.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return make_error(errno_text("Cannot read the autostart entry"));
  }
  if (!S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(errno_text("Cannot read the autostart entry"));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return autostart_entry_is_on(text);
}

}  // namespace q7::platform
