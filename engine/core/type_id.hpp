// Small dense numbers for C++ types, handed out on first use: the engine looks components and
// services up by them in arrays, where a typeid would cost a hash of the type's name and
// dynamic_cast a walk of the class tree with name compares. Any thread.
#pragma once

#include <cstdint>

namespace engine {

using TypeId = std::uint32_t;

namespace detail {
TypeId NewTypeId();
}  // namespace detail

/// The same number for T on every call, different for every other type.
template <class T>
TypeId TypeIdOf() {
  static const TypeId id = detail::NewTypeId();
  return id;
}

}  // namespace engine
