// The `Instance` registry of a component class: the first component of the class to be
// created registers itself, later ones leave it alone, and it is cleared when that
// component is destroyed. A class opts in by deriving from Registry<Itself>; the engine
// does the registering (see GameObject::AddComponent).
#pragma once

namespace engine {

template <class T>
class Registry {
public:
  static inline T* Instance = nullptr;
};

}  // namespace engine
