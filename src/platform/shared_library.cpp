/*
 * Loads system libraries at run time with dlopen and finds their functions with dlsym, turning
 * each failure into an error result that carries dlerror's text.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace q7::platform {

Result<SharedLibrary> SharedLibrary::open(const std::string& file_name) {
  // Clears any earlier error, so the message read after a failure belongs to this call.
  dlerror();
  // RTLD_NOW resolves every symbol at once, so missing dependencies fail here instead of at a
  // later call. RTLD_NODELETE keeps the library mapped even if it is closed.
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return make_error("cannot load " + file_name + ": " +
                      (reason != nullptr ? reason : "unknown reason"));
  }
  return SharedLibrary(file_name, handle);
}

Result<void*> SharedLibrary::lookup(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  // A symbol whose value is null is reported as missing, like one that does not exist.
  if (address == nullptr) {
    const char* reason = dlerror();
    return make_error(file_name_ + " has no " + name +
                      (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
  return address;
}

}  // namespace q7::platform
