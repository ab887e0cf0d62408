/*
 * Opens a library and looks up its symbols, keeping the loader's error text in `problem`.
 */
#include "engine/platform/loaded_library.hpp"

#include <dlfcn.h>

namespace engine {

LoadedLibrary::LoadedLibrary(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
  if (const char* why = handle ? nullptr : dlerror()) problem = why;
  else if (!handle) problem = std::string(path) + " cannot be opened";
}

void* LoadedLibrary::Symbol(const char* name) {
  void* found = dlsym(handle, name);
  if (!found) {
    // Reading dlerror() clears it, so the result is kept, not asked for twice.
    const char* why = dlerror();
    problem = why ? why : std::string("no entry point ") + name;
  }
  return found;
}

}  // namespace engine
