#include "engine/core/type_id.hpp"

#include <atomic>

namespace engine::detail {

TypeId NewTypeId() {
  static std::atomic<TypeId> next{1};  // 0 stays unused: a component not yet typed
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine::detail
