// Multicast events: a list of handlers raised synchronously in the order they were added.
// Raising an event that has no handler does nothing. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <utility>

namespace engine {

template <class... Args>
class Event {
public:
  using Handler = std::function<void(Args...)>;

  void Add(Handler handler) { handlers.push_back(std::move(handler)); }
  Event& operator+=(Handler handler) {
    Add(std::move(handler));
    return *this;
  }

  /// Calls every handler added before this call; handlers added while raising wait for the next raise.
  void Invoke(Args... args) const {
    const std::size_t count = handlers.size();
    for (std::size_t i = 0; i < count; ++i) handlers[i](args...);
  }

  bool HasSubscribers() const { return !handlers.empty(); }
  void Clear() { handlers.clear(); }

private:
  // A deque keeps handlers in place when one is added during a raise, so the running
  // handler is never moved from under itself.
  std::deque<Handler> handlers;
};

}  // namespace engine
