/*
 * Turns each awaited value into a Wait in the routine's promise, stamped with the current game
 * time and frame, from which the resuming side can tell when to go on. Awaiting a nested routine
 * runs it on the spot. It becomes the child of the waiting promise only if that first run did not
 * finish it.
 */
#include "engine/core/routine.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

#include <exception>

namespace engine {

Routine::promise_type::~promise_type() {
  // The child's own promise does the same, so a chain of nested routines is freed from the
  // outermost down.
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

namespace {
Wait Begin(Wait::Phase phase, double seconds = 0, std::function<bool()> condition = {}) {
  const Time& time = Engine::Current().time;
  return Wait{phase, time.Now() + seconds, time.frameCount, std::move(condition)};
}
}  // namespace

Routine::Suspend Routine::promise_type::await_transform(WaitForSeconds waitFor) {
  wait = Begin(Wait::Phase::Frame, waitFor.seconds);
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(NextFrame) {
  wait = Begin(Wait::Phase::Frame);
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(EndOfFrame) {
  wait = Begin(Wait::Phase::EndOfFrame);
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(WaitForFixedUpdate) {
  wait = Begin(Wait::Phase::FixedStep);
  return {};
}

Routine::Suspend Routine::promise_type::await_transform(WaitUntil until) {
  // The condition is not tested here, so the routine suspends even if it already holds.
  wait = Begin(Wait::Phase::Frame, 0, std::move(until.condition));
  return {};
}

Routine::Nested Routine::promise_type::await_transform(Routine&& nested) {
  // From here the frame has no owner until it is destroyed below or stored as the parent's child.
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
