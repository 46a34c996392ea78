/*
 * Loads a shared object, resolving its symbols at once, and looks up one function in it.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace qn_platform {

void* OpenModuleFunction(const std::string& path, const char* name, std::string& error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    error = text ? text : ("cannot load " + path);
    return nullptr;
  }
  // Clears any older loader error, so that text read after a failed dlsym belongs to that lookup.
  dlerror();
  void* fn = dlsym(handle, name);
  if (!fn) {
    const char* text = dlerror();
    error = text ? text : (std::string(name) + " not found in " + path);
    return nullptr;
  }
  return fn;
}

}  // namespace qn_platform
