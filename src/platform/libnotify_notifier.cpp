/*
 * Shows desktop notifications through libnotify, loaded at run time on the first show, and
 * prepares their text. show loads the calls once under the mutex; show_once then initialises the
 * library if needed, cleans the title as plain text and the body as plain or escaped markup
 * according to the server's capabilities, and shows one notification. A failure that looks like a
 * vanished server leads to one uninit and one retry. The text cleaners drop C0 controls first,
 * then repair the UTF-8, then drop C1 controls.
 */
#include <gio/gio.h>
#include <glib.h>
#include <libnotify/notify.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "platform/notifier.h"
#include "platform/shared_library.h"

namespace q7::platform {
namespace {

// The few calls the notifier makes, from the library loaded at the first notification.
struct LibnotifyCalls {
  decltype(&notify_init) init;
  decltype(&notify_is_initted) is_initted;
  decltype(&notify_uninit) uninit;
  decltype(&notify_get_server_caps) get_server_caps;
  decltype(&notify_notification_new) notification_new;
  decltype(&notify_notification_show) notification_show;

  static Result<LibnotifyCalls> load() {
    auto library = SharedLibrary::open("libnotify.so.4");
    if (!library) return make_error(library.error());
    LibnotifyCalls calls{};
    std::string missing;
    library->bind(calls.init, "notify_init", missing);
    library->bind(calls.is_initted, "notify_is_initted", missing);
    library->bind(calls.uninit, "notify_uninit", missing);
    library->bind(calls.get_server_caps, "notify_get_server_caps", missing);
    library->bind(calls.notification_new, "notify_notification_new", missing);
    library->bind(calls.notification_show, "notify_notification_show", missing);
    // Any unresolved symbol fails the whole load, with the text collected in missing as the error.
    if (!missing.empty()) return make_error(missing);
    return calls;
  }
};

bool is_dropped_control(unsigned char byte) {
  // Tab, line feed and carriage return survive; 0x00, 0x1b and DEL (0x7f) are dropped.
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
}

// C1 control characters (U+0080..U+009F) are encoded as C2 80..C2 9F.
bool is_c1_control(const std::string& text, size_t i) {
  // The length check comes before the second byte is read, so a 0xc2 as the very last byte is
  // kept.
  return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  // Invalid sequences become U+FFFD; the copy into std::string would stop at a NUL, which the C0
  // pass has already removed.
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(repaired);
  g_free(repaired);
  return result;
}

class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  Result<void> show(const std::string& title, const std::string& body) override {
    // libnotify keeps process-wide state of its own and is not thread-safe.
    std::lock_guard lock(mutex_);
    // A failed load leaves calls_ empty, so the next show tries loading again.
    if (!calls_) {
      auto loaded = LibnotifyCalls::load();
      if (!loaded) return make_error("the notification library is missing: " + loaded.error());
      calls_ = *loaded;
    }
    bool server_gone = false;
    auto shown = show_once(title, body, server_gone);
    // The retry happens at most once, and only for the errors that set server_gone.
    if (shown.ok() || !server_gone) return shown;
    // libnotify stays bound to the server it first reached; after that server went
    // away (a restarted notification daemon), start over once with a fresh binding.
    calls_->uninit();
    return show_once(title, body, server_gone);
  }

 private:
  Result<void> show_once(const std::string& title, const std::string& body, bool& server_gone) {
    // After uninit, is_initted is false, so the retry initialises again with app_name_.
    if (!calls_->is_initted() && !calls_->init(app_name_.c_str())) {
      return make_error("the notification library could not be initialised");
    }
    const std::string summary = notification_plain_text(title);
    const std::string text =
        server_reads_markup() ? notification_markup_text(body) : notification_plain_text(body);
    NotifyNotification* notification =
        calls_->notification_new(summary.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    const gboolean shown = calls_->notification_show(notification, &error);
    g_object_unref(notification);
    if (shown) return success();
    std::string message = "the notification could not be shown";
    if (error != nullptr) {
      // Only an unknown service, a name without owner or a closed connection counts as a vanished
      // server; other errors are returned without a retry.
      server_gone =
          (error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                             error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) ||
          (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED);
      // An empty error message keeps the generic text.
      if (error->message != nullptr && *error->message != '\0') message = error->message;
      g_error_free(error);
    }
    return make_error(std::move(message));
  }

  // Servers without body markup show the text literally, entities included. When
  // the capabilities cannot be read, escaping is the safe side.
  bool server_reads_markup() const {
    GList* caps = calls_->get_server_caps();
    if (caps == nullptr) return true;
    bool markup = false;
    for (GList* item = caps; item != nullptr; item = item->next) {
      if (std::strcmp(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
    }
    // g_list_free_full frees the list and each capability string.
    g_list_free_full(caps, g_free);
    return markup;
  }

  std::mutex mutex_;
  std::string app_name_;
  std::optional<LibnotifyCalls> calls_;  // under mutex_
};

}  // namespace

std::string notification_plain_text(const std::string& text) {
  // C0 controls are single bytes whatever the encoding, so they go first (a NUL would
  // otherwise be repaired into a replacement character).
  std::string without_c0;
  without_c0.reserve(text.size());
  for (char c : text) {
    if (!is_dropped_control(static_cast<unsigned char>(c))) without_c0.push_back(c);
  }
  const std::string valid = valid_utf8(without_c0);
  std::string result;
  result.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    // A C1 character takes two bytes: this ++i and the loop's own step skip both, so "a\xC2\x85b"
    // becomes "ab".
    if (is_c1_control(valid, i)) {
      ++i;
      continue;
    }
    result.push_back(valid[i]);
  }
  return result;
}

std::string notification_markup_text(const std::string& text) {
  const std::string plain = notification_plain_text(text);
  std::string result;
  result.reserve(plain.size());
  for (char c : plain) {
    // Only &, < and > are escaped and quotes pass through, so "a<b & c" becomes "a&lt;b &amp; c".
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      default:
        result.push_back(c);
    }
  }
  return result;
}

std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name) {
  return std::make_shared<LibnotifyNotifier>(std::move(app_name));
}

}  // namespace q7::platform
