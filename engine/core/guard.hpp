// Calls into game code from the frame loop: an exception that leaves a callback ends that
// callback only, with one error line naming the component, and the frame goes on.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/log.hpp"

#include <exception>
#include <string>

namespace engine {

template <class Call>
void Guarded(const Component& component, const char* callback, Call&& call) noexcept {
  try {
    call();
  } catch (const std::exception& error) {
    Log::Error(component.TypeName() + "." + callback + " failed: " + error.what());
  } catch (...) {
    Log::Error(component.TypeName() + "." + callback + " failed");
  }
}

}  // namespace engine
