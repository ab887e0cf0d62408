// A shared library the program opens with dlopen when it first needs it, and the entry points
// found in it by name: what the libraries loaded on first use (cameras, face tracking, SDL,
// libcurl, the window, the PostgreSQL store) share.
#pragma once

#include <string>

namespace engine {

class LoadedLibrary {
public:
  /// Opens `path` with every symbol bound now and none shared with later libraries. The handle
  /// is never closed: the entry points are used for as long as the program runs.
  explicit LoadedLibrary(const char* path);

  /// Sets `entry` to the library's function `name`, unless something is missing already.
  template <typename Function>
  void Find(Function& entry, const char* name) {
    if (problem.empty()) entry = reinterpret_cast<Function>(Symbol(name));
  }

  /// Empty when the library opened and every entry point asked for was found; else the loader's
  /// words for the first thing missing.
  const std::string& Problem() const { return problem; }

private:
  void* Symbol(const char* name);

  void* handle;
  std::string problem;
};

}  // namespace engine
