#pragma once
// A system library opened when first needed rather than at exec: each library the
// executable links is loaded and relocated before main, on every start, whether or
// not the run ever uses it.
#include <string>

#include "common/result.h"

namespace q7::platform {

class SharedLibrary {
 public:
  // Opens the library by its file name (e.g. "libnotify.so.4"); the error names it.
  // It stays loaded for the rest of the run: a library that has registered GObject
  // types can't be unloaded safely.
  static Result<SharedLibrary> open(const std::string& file_name);

  // The function `name`, typed as the caller's declaration of it (decltype(&fn)).
  template <class Function>
  Result<Function> function(const char* name) const {
    auto address = lookup(name);
    if (!address) return make_error(address.error());
    return reinterpret_cast<Function>(*address);
  }

  // Sets `slot` to the function `name`; when it is missing, leaves the slot alone and
  // keeps the error in `first_error` unless one is there already. For a table of calls.
  template <class Function>
  void bind(Function& slot, const char* name, std::string& first_error) const {
    auto found = function<Function>(name);
    if (found) {
      slot = *found;
    } else if (first_error.empty()) {
      first_error = found.error();
    }
  }

 private:
  SharedLibrary(std::string file_name, void* handle)
      : file_name_(std::move(file_name)), handle_(handle) {}
  Result<void*> lookup(const char* name) const;

  std::string file_name_;
  void* handle_;
};

}  // namespace q7::platform
