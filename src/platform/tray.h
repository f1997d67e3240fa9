#pragma once
// The notification-area icon with its context menu. Items are plain values that
// the exporter watches; everything here runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace q7::platform {

class MenuItem {
 public:
  MenuItem(std::string id, std::string label, bool enabled = true)
      : id_(std::move(id)), label_(std::move(label)), enabled_(enabled) {}
  virtual ~MenuItem() = default;
  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  bool enabled() const { return enabled_; }
  virtual bool is_check() const { return false; }

 private:
  std::string id_;
  std::string label_;
  bool enabled_;
};

class CheckMenuItem : public MenuItem {
 public:
  CheckMenuItem(std::string id, std::string label, bool enabled, bool checked)
      : MenuItem(std::move(id), std::move(label), enabled), checked_(checked) {}
  bool is_check() const override { return true; }
  bool is_checked() const { return checked_; }
  // Changes the mark only: the item's pick handler never runs from here.
  Result<void> set_checked(bool checked);
  // The exporter's observer, told of every change of the mark.
  void on_mark_changed(std::function<void(const CheckMenuItem&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  bool checked_;
  std::function<void(const CheckMenuItem&)> observer_;
};

using MenuEventHandler = std::function<void(const std::string& item_id)>;

class Menu {
 public:
  explicit Menu(std::vector<std::shared_ptr<MenuItem>> items) : items_(std::move(items)) {}
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // What a user's pick does: a check item's mark flips first, then the handler
  // gets the item's id. Unknown ids and disabled items do nothing.
  void pick(const std::string& item_id, const MenuEventHandler& handler) const;

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;  // clicks only
};
using TrayIconEventHandler = std::function<void(const TrayIconEvent& event)>;

// 8-bit RGBA, rows from top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

Result<RgbaImage> decode_png_rgba(const std::uint8_t* data, std::size_t size);

struct TrayIconOptions {
  std::string id;
  RgbaImage icon;
  std::shared_ptr<Menu> menu;
  std::string tooltip;
  MenuEventHandler on_menu_event;
  TrayIconEventHandler on_icon_event;
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  // Shows the icon for the rest of the run; no tray host present is not an error.
  virtual Result<void> create_icon(TrayIconOptions options) = 0;
};

}  // namespace q7::platform
