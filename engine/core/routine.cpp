#include "engine/core/routine.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

#include <exception>

namespace engine {

Routine::promise_type::~promise_type() {
  if (child) child.destroy();
}

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& error) {
    Log::Error(std::string("routine ended by an exception: ") + error.what());
  } catch (...) {
    Log::Error("routine ended by an exception");
  }
}

Routine::Suspend Routine::promise_type::await_transform(WaitForSeconds waitFor) {
  wait = Wait{Wait::Phase::Frame, Engine::Current().time.Now() + waitFor.seconds, {}};
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(NextFrame) {
  wait = Wait{Wait::Phase::Frame, 0, {}};
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(EndOfFrame) {
  wait = Wait{Wait::Phase::EndOfFrame, 0, {}};
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(WaitForFixedUpdate) {
  wait = Wait{Wait::Phase::FixedStep, 0, {}};
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(WaitUntil until) {
  wait = Wait{Wait::Phase::Frame, 0, std::move(until.condition)};
  return {};
}

Routine::Nested Routine::promise_type::await_transform(Routine&& nested) {
  Handle child = nested.Release();
  if (!child) return Nested{};
  child.resume();
  if (child.done()) {
    child.destroy();
    return Nested{};
  }
  return Nested{child};
}

void Routine::Nested::await_suspend(Handle parent) noexcept { parent.promise().child = child; }

}  // namespace engine
