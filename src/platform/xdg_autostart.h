#pragma once
// Start-at-login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.orvelmark.q7tasks.desktop; off = no file.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.h"

namespace q7::platform {

class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::string executable, std::vector<std::string> arguments);
  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

  // Read from the environment at each call, so a changed XDG_CONFIG_HOME counts.
  static std::string entry_path();
  std::string entry_text() const;

 private:
  std::string executable_;
  std::vector<std::string> arguments_;
};

// One argument of an Exec line: quoted, with the quoting and the key-file escapes
// of the Desktop Entry format, and % doubled so no field code is read into it.
std::string quote_exec_argument(const std::string& argument);

// The running program's path (/proc/self/exe), without the " (deleted)" that the
// link carries once an upgrade has replaced the file.
std::string current_executable();
std::string executable_from_link(std::string link_target);

// Whether an entry's text leaves it on: the desktop's own switches, "Hidden=true" and
// "X-GNOME-Autostart-enabled=false" in its [Desktop Entry] group, turn it off.
bool autostart_entry_is_on(std::string_view text);

}  // namespace q7::platform
