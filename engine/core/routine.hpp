// Waiting routines: C++20 coroutines that a component starts and the engine resumes on the
// main thread. A routine waits with
//   co_await WaitForSeconds{1.5};   // game time
//   co_await NextFrame{};
//   co_await EndOfFrame{};          // after the frame's updates and rendering
//   co_await WaitForFixedUpdate{};  // after the next physics step
//   co_await WaitUntil{[&] { return done; }};
//   co_await request;               // any object with `bool IsDone() const`, polled each frame
//   co_await OtherRoutine();        // a nested routine, run to its end
// A routine is destroyed with its owner, wherever it waits. An exception leaving a routine
// ends it with a log line.
#pragma once

#include <coroutine>
#include <functional>
#include <utility>

namespace engine {

/// When a waiting routine may go on.
struct Wait {
  enum class Phase { Frame, EndOfFrame, FixedStep };
  Phase phase = Phase::Frame;
  double notBefore = 0;              // game time
  long frame = 0;                    // the frame in which the wait began
  std::function<bool()> condition;   // checked in the phase, if set
};

struct WaitForSeconds { double seconds; };
struct NextFrame {};
struct EndOfFrame {};
struct WaitForFixedUpdate {};
struct WaitUntil { std::function<bool()> condition; };

template <class T>
concept Pollable = requires(const T& awaited) {
  { awaited.IsDone() } -> std::convertible_to<bool>;
};

class Routine {
public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct Suspend {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle) const noexcept {}
    void await_resume() const noexcept {}
  };

  /// Awaiting a nested routine: it runs at once until it first waits; the parent goes on
  /// when it has finished.
  struct Nested {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    void await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    Wait wait;
    Handle child;  // the nested routine this one waits for, owned here
    ~promise_type();
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    Suspend await_transform(WaitForSeconds waitFor);
    Suspend await_transform(NextFrame);
    Suspend await_transform(EndOfFrame);
    Suspend await_transform(WaitForFixedUpdate);
    Suspend await_transform(WaitUntil until);
    Nested await_transform(Routine&& nested);
    template <Pollable T>
    Suspend await_transform(const T& awaited) {
      return await_transform(WaitUntil{[&awaited] { return static_cast<bool>(awaited.IsDone()); }});
    }
  };

  Routine() = default;
  explicit Routine(Handle handle) : handle(handle) {}
  Routine(Routine&& other) noexcept : handle(std::exchange(other.handle, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle) handle.destroy();
      handle = std::exchange(other.handle, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle) handle.destroy();
  }

  /// Hands the frame over to the owner (the engine's routine runner).
  Handle Release() { return std::exchange(handle, {}); }

private:
  Handle handle;
};

}  // namespace engine
