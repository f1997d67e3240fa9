/*
 * Implements the menu model's behaviour: a check item's mark change and a user's pick. It also
 * converts PNG bytes into the tightly packed 8-bit RGBA layout that RgbaImage holds.
 */
#include "platform/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace q7::platform {

Result<void> CheckMenuItem::set_checked(bool checked) {
  // An unchanged mark returns early, so the observer hears of real changes only.
  if (checked_ == checked) return success();
  checked_ = checked;
  if (observer_) observer_(*this);
  return success();
}

void Menu::pick(const std::string& item_id, const MenuEventHandler& handler) const {
  for (const auto& item : items_) {
    // A disabled match is skipped and the search goes on, so a later enabled item with the same id
    // can still be picked.
    if (item->id() != item_id || !item->enabled()) continue;
    if (item->is_check()) {
      // is_check() is true only for CheckMenuItem, which is what makes this static cast valid.
      auto& check = static_cast<CheckMenuItem&>(*item);
      (void)check.set_checked(!check.is_checked());
    }
    if (handler) handler(item_id);
    return;
  }
}

Result<RgbaImage> decode_png_rgba(const std::uint8_t* data, std::size_t size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string text = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return make_error(text);
  }
  // Closing finishes the decode; && skips it when the write already failed, and the error path
  // then closes with errors ignored.
  bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "undecodable PNG";
    g_clear_error(&error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return make_error(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // Only 8-bit RGB pixbufs are accepted; they have 3 channels, or 4 when has_alpha is set.
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    return make_error("unsupported PNG layout");
  }
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Source rows may be padded, so each starts at y * stride, while the output is packed at 4 bytes
  // per pixel. For example, a 2x1 RGB image becomes 8 bytes with alpha 255.
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = row + x * channels;
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], alpha ? p[3] : guchar{255}});
    }
  }
  // The pixbuf belongs to the loader, so the loader is released only after the pixels are copied.
  g_object_unref(loader);
  return image;
}

}  // namespace q7::platform
